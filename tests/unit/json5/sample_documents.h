// Project files shaped like those of HarmonyOS NEXT projects, with the
// comments, trailing commas and unquoted keys that real ones carry.
#pragma once

#include <string>

namespace vantrel::json5 {

std::string sampleBuildProfile();  // project root build-profile.json5
std::string sampleAppJson5();      // AppScope/app.json5
std::string sampleModuleJson5();   // <module>/src/main/module.json5
std::string sampleOhPackage();     // <module>/oh-package.json5

}  // namespace vantrel::json5
