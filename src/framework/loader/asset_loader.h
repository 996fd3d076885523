#pragma once
// A loader whose transfer is one engine web request and whose result is one engine object
// of type T stored in an AssetFile<T>.
//
// Contract for derived loaders: GetRequest() builds the (unsent) request; LoadFinish() turns
// the finished, successful request into the asset and stores it in FileAsset(). A failed
// request's body (an error page) never becomes an asset: LoadFinish runs only for a request
// that succeeded. A successful request whose LoadFinish stores no asset (or throws) ends the
// load in Fail with a text that says so, so a queue never waits on it for ever.
//
// When: once the request has been seen done (at the frame boundary), LoadFinish and then
// LoadComplete run on the main thread at the first of the loader's State() (or Error(),
// KeepWaiting()) reads or the operation's completion callback. A queue that polls State()
// in its routine step therefore sees the load Done in the very frame the request is seen
// done, instead of one frame later after the completion step.
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "framework/loader/loader.h"
#include "framework/loader/request_url.h"

#include <exception>
#include <memory>
#include <string>

namespace KestFramework::Loader {

template <class T>
class AssetLoader : public Loader {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.AssetLoader";

    // The request, or null before Load() and after Dispose().
    const std::shared_ptr<engine::WebRequest>& LoadRequest() const { return loadRequest; }
    // The request's send operation, or null before Load() and after Dispose().
    const std::shared_ptr<engine::WebRequestAsyncOperation>& LoadOperation() const { return loadOperation; }
    // The file as an AssetFile<T>; null after Dispose().
    virtual std::shared_ptr<AssetFile<T>> FileAsset() const { return std::dynamic_pointer_cast<AssetFile<T>>(file); }

    // Non before Load() and after Dispose(); Fail once Error() is not empty; Done once the
    // request succeeded and the asset is stored; Loading otherwise.
    LoadingState State() const override {
        if (!loadOperation) return LoadingState::Non;
        FinishIfDone();
        // Read several times per load: no error text built, no file record cast.
        if (Failed()) return LoadingState::Fail;
        if (loadRequest && loadRequest->result() == engine::WebRequest::Result::Success && record_ && record_->Asset())
            return LoadingState::Done;
        return LoadingState::Loading;
    }

    // The request's error text when it ended in a connection, protocol or data-processing
    // error; the text of a successful request that yielded no asset; "" otherwise.
    std::string Error() const override {
        FinishIfDone();
        if (loadRequest) {
            switch (loadRequest->result()) {
                case engine::WebRequest::Result::ConnectionError:
                case engine::WebRequest::Result::ProtocolError:
                case engine::WebRequest::Result::DataProcessingError:
                    return loadRequest->error().empty() ? std::string("Request failed") : loadRequest->error();
                default: break;
            }
        }
        return finishError;
    }

    // The send operation's progress, else the request's download progress, else 0.
    float Progress() const override {
        if (loadOperation) return loadOperation->progress();
        if (loadRequest) return loadRequest->downloadProgress();
        return 0;
    }

    // A routine waiting on the loader resumes once the load has ended (State() is not
    // Loading), so that it reads the stored asset, not a request that is done but not yet
    // turned into one.
    bool KeepWaiting() const override { return State() == LoadingState::Loading; }

    // Builds and sends the request. A second call, and a call after Dispose(), is a no-op.
    // The loader must be owned by a shared_ptr.
    std::shared_ptr<ILoader> Load() override {
        if (loadOperation || !file) return shared_from_this();
        loadRequest = GetRequest();
        if (engine::Log::Enabled(engine::LogLevel::Info))
            engine::Log::Info("=====" + std::string(FullName()) + " request url: " + engine::UrlForLog(loadRequest->url()));
        loadOperation = loadRequest->SendWebRequest();
        // Only a weak reference to the loader: small enough to be held without an allocation.
        std::weak_ptr<Loader> weak = shared_from_this();
        loadOperation->OnCompleted([weak](engine::AsyncOperation& done) {
            auto self = std::static_pointer_cast<AssetLoader<T>>(weak.lock());
            // A disposed loader has let go of its operation: its late completion is ignored.
            if (!self || self->loadOperation.get() != &done) return;
            self->FinishIfDone();
        });
        return shared_from_this();
    }

    // Aborts and releases the request and forgets the file; State() is Non afterwards.
    void Dispose() override {
        if (loadRequest) {
            loadRequest->Abort();
            loadRequest->Dispose();
        }
        loadRequest.reset();
        loadOperation.reset();
        file.reset();
        record_ = nullptr;
        finishError.clear();
        finished = true;  // nothing left to finish
    }

    std::string_view FullName() const override { return kFullName; }

protected:
    explicit AssetLoader(std::shared_ptr<IAssetFile<T>> assetFile) : Loader(std::move(assetFile)) {
        record_ = dynamic_cast<AssetFile<T>*>(file.get());
    }

    virtual std::shared_ptr<engine::WebRequest> GetRequest() = 0;
    virtual void LoadFinish() = 0;

private:
    // Whether Error() would say something.
    bool Failed() const {
        if (loadRequest) {
            switch (loadRequest->result()) {
                case engine::WebRequest::Result::ConnectionError:
                case engine::WebRequest::Result::ProtocolError:
                case engine::WebRequest::Result::DataProcessingError: return true;
                default: break;
            }
        }
        return !finishError.empty();
    }

    // Loaders are never const objects; the reads that finish a load are const only in name.
    void FinishIfDone() const {
        if (!finished && loadRequest && loadRequest->isDone()) const_cast<AssetLoader*>(this)->Finish();
    }
    void Finish() {
        finished = true;  // first: a LoadComplete listener may read State()
        if (loadRequest->result() == engine::WebRequest::Result::Success) {
            try {
                LoadFinish();
            } catch (const std::exception& e) {
                finishError = std::string(FullName()) + " error: " + e.what();
            }
            const auto asset = FileAsset();
            if (finishError.empty() && !(asset && asset->Asset()))
                finishError = std::string(FullName()) + " error: " + engine::UrlForLog(loadRequest->url()) +
                              " loaded but yielded no asset";
        }
        InvokeComplete();
    }

    std::shared_ptr<engine::WebRequest> loadRequest;
    std::shared_ptr<engine::WebRequestAsyncOperation> loadOperation;
    std::string finishError;
    bool finished = false;
    // The file as its record type (the loader holds the file), null once disposed.
    AssetFile<T>* record_ = nullptr;
};

// The loaders that differ only in their download handler: the request GETs the file's path
// (request_url.h) with a fresh `Handler`, and the asset is what `Asset` takes from the
// finished handler (for `FileT`'s record).
template <class T, class FileT, class Handler>
class HandlerLoader : public AssetLoader<T> {
protected:
    explicit HandlerLoader(const std::string& path) : AssetLoader<T>(std::make_shared<FileT>(path)) {}

    std::shared_ptr<engine::WebRequest> GetRequest() override {
        auto request = engine::WebRequest::Get(RequestUrl(this->file->Path()));
        request->SetDownloadHandler(std::make_shared<Handler>());
        return request;
    }
    void LoadFinish() override {
        const auto record = this->FileAsset();
        const auto handler = this->LoadRequest()->template downloadHandlerAs<Handler>();
        if (record && handler) record->SetAsset(Asset(*handler, *record));
    }
    // The asset the successful request's handler holds; null when it holds none. It may
    // take the body out of the handler rather than copy it: the request is finished with.
    virtual std::shared_ptr<T> Asset(Handler& handler, const AssetFile<T>& record) const = 0;
};

}  // namespace KestFramework::Loader
