// The report file's text whole: the keys, their order, their types (null where a value never
// came) and the indented form that scripts and tests read.
#include <gtest/gtest.h>

#include <string>

#include "app/app_runner.h"

namespace {

using Halvane::App::RunReport;

// Fills nearly every field, so that each optional part of the report shows up at least once beside
// its absent form. What is left unset (scenesUnloaded, the location's altitude) must come out as
// an empty list or null, not be dropped.
RunReport AFullRun() {
    RunReport r;
    r.procedures = {"ProcedureA", "ProcedureB"};
    r.scenesLoaded = {"Corvale/Scenes/MainMenu"};
    r.debugMode = true;
    r.errors = {"an \"error\" \u00fc"};
    // Too large for 32 bits, so a narrowed frame count would change the number written.
    r.frames = 1234567890123LL;
    r.exitReason = "quit-on";
    r.deploymentPath = "/x/deployment.json";
    r.mapList.push_back({"plaza", "Plaza \u5e7f\u573a", 0.25, "WGS84", std::make_pair(31.2304, 121.4737),
                         {{"a.jpg", "cache"}, {"b.jpg", "pending"}}});
    // The counterpart of plaza: no distance, an empty datum and no position each become null, but
    // no pictures become an empty list.
    r.mapList.push_back({"atrium", "Atrium", std::nullopt, "", std::nullopt, {}});
    r.language = 2;
    r.displayMode = "3D";
    r.selectedMap = "plaza";
    r.locationFix = std::make_pair(31.5, 121.0);
    r.scriptError = "step 3";
    // An empty error leaves the "error" key out of the first screenshot altogether; the second,
    // which failed, keeps its empty "file" and gains the key.
    r.screenshots.push_back({"menu", 10, "/s/menu.png", ""});
    r.screenshots.push_back({"ar", 20, "", "no renderer"});
    // Scenes are given as JSON text and must appear as nested objects, not as quoted strings, with
    // their keys in the given order. The numbers test the round trip: 1e-7 is written 1e-07,
    // 100000.0 keeps its fraction, and 1735480000001000000 is past 2^53, so it has to stay an
    // integer. The last scene, visit 2, is also repeated as "arScene".
    r.arScenes = {R"({"visit":1,"blocks":[{"id":"x","pos":[0.1,-2.5,1e-7]}],"found":true,"none":null})",
                  R"({"visit":2,"t":1735480000001000000,"d":100000.0})"};
    return r;
}

RunReport AnEmptyRun() { return {}; }

// A fix that has its altitude, where the full run's fix has none and shows null.
RunReport AFixWithAHeight() {
    RunReport r;
    r.locationFix = std::make_pair(1.0, 2.0);
    r.locationAltitude = 12.5;
    return r;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct Case {
    const char* name;
    RunReport (*make)();
    const char* text;
};

// Compared character for character: two-space indent, no newline after the last brace. The file
// must stay UTF-8 for the literal ü and 广场 to match.
constexpr const char* kAFullRunText = R"json({
  "procedures": [
    "ProcedureA",
    "ProcedureB"
  ],
  "scenesLoaded": [
    "Corvale/Scenes/MainMenu"
  ],
  "scenesUnloaded": [],
  "debugMode": true,
  "errors": [
    "an \"error\" ü"
  ],
  "frames": 1234567890123,
  "exitReason": "quit-on",
  "deployment": {
    "path": "/x/deployment.json",
    "error": ""
  },
  "mapList": [
    {
      "label": "plaza",
      "name": "Plaza 广场",
      "distanceKm": 0.25,
      "datum": "WGS84",
      "position": {
        "latitude": 31.2304,
        "longitude": 121.4737
      },
      "pictures": [
        {
          "path": "a.jpg",
          "source": "cache"
        },
        {
          "path": "b.jpg",
          "source": "pending"
        }
      ]
    },
    {
      "label": "atrium",
      "name": "Atrium",
      "distanceKm": null,
      "datum": null,
      "position": null,
      "pictures": []
    }
  ],
  "language": 2,
  "displayMode": "3D",
  "selectedMap": "plaza",
  "location": {
    "fix": {
      "latitude": 31.5,
      "longitude": 121.0,
      "altitude": null
    },
    "error": ""
  },
  "scriptError": "step 3",
  "screenshots": [
    {
      "name": "menu",
      "frame": 10,
      "file": "/s/menu.png"
    },
    {
      "name": "ar",
      "frame": 20,
      "file": "",
      "error": "no renderer"
    }
  ],
  "arScene": {
    "visit": 2,
    "t": 1735480000001000000,
    "d": 100000.0
  },
  "arScenes": [
    {
      "visit": 1,
      "blocks": [
        {
          "id": "x",
          "pos": [
            0.1,
            -2.5,
            1e-07
          ]
        }
      ],
      "found": true,
      "none": null
    },
    {
      "visit": 2,
      "t": 1735480000001000000,
      "d": 100000.0
    }
  ]
})json";

// Shows which unset values are null (selectedMap, fix, arScene) and which stay empty strings, such
// as displayMode and exitReason.
constexpr const char* kAnEmptyRunText = R"json({
  "procedures": [],
  "scenesLoaded": [],
  "scenesUnloaded": [],
  "debugMode": false,
  "errors": [],
  "frames": 0,
  "exitReason": "",
  "deployment": {
    "path": "",
    "error": ""
  },
  "mapList": [],
  "language": 0,
  "displayMode": "",
  "selectedMap": null,
  "location": {
    "fix": null,
    "error": ""
  },
  "scriptError": "",
  "screenshots": [],
  "arScene": null,
  "arScenes": []
})json";

// Differs from the empty run only in "fix"; whole degrees keep their ".0".
constexpr const char* kAFixWithAHeightText = R"json({
  "procedures": [],
  "scenesLoaded": [],
  "scenesUnloaded": [],
  "debugMode": false,
  "errors": [],
  "frames": 0,
  "exitReason": "",
  "deployment": {
    "path": "",
    "error": ""
  },
  "mapList": [],
  "language": 0,
  "displayMode": "",
  "selectedMap": null,
  "location": {
    "fix": {
      "latitude": 1.0,
      "longitude": 2.0,
      "altitude": 12.5
    },
    "error": ""
  },
  "scriptError": "",
  "screenshots": [],
  "arScene": null,
  "arScenes": []
})json";

class ReportText : public testing::TestWithParam<Case> {};

// Compares text rather than parsed JSON, since parsing would hide a changed key order or indent.
TEST_P(ReportText, IsWrittenInItsFixedForm) { EXPECT_EQ(GetParam().make().ToJson(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Runs, ReportText,
                         testing::Values(Case{"AFullRun", AFullRun, kAFullRunText},
                                         Case{"AnEmptyRun", AnEmptyRun, kAnEmptyRunText},
                                         Case{"AFixWithAHeight", AFixWithAHeight, kAFixWithAHeightText}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
