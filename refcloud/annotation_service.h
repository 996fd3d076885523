#pragma once
// The annotation service: an annotation id's file address, for a request signed with the
// credentials of the place the annotation belongs to. Immutable after construction, so
// thread-safe; runs no callback.
#include <chrono>
#include <string>
#include <vector>

#include "reply.h"

namespace refcloud {

struct Pack;
struct PlaceCredentials;
class FileService;

class AnnotationService {
public:
    // `pack` and `files` must outlive this.
    AnnotationService(const Pack& pack, const FileService& files, std::chrono::milliseconds timestampWindow);

    Reply Info(const ServiceRequest& request, const std::string& annotationId) const;

    // Each place's credentials and the annotations they sign for.
    std::vector<PlaceCredentials> Places() const;

private:
    const Pack& pack_;
    const FileService& files_;
    const std::chrono::milliseconds window_;
};

}  // namespace refcloud
