#include "unit/json5/sample_documents.h"

namespace vantrel::json5 {

std::string sampleBuildProfile() {
    return R"json5({
  // 工程级配置
  "app": {
    "signingConfigs": [],
    "products": [
      {
        "name": "default",
        "signingConfig": "default",
        "compatibleSdkVersion": "5.0.0(12)",
        "runtimeOS": "HarmonyOS",
        "buildOption": {
          "strictMode": {
            "caseSensitiveCheck": true,
            "useNormalizedOHMUrl": true,
          },
        },
      },
    ],
    "buildModeSet": [
      { "name": 'debug', },
      { name: "release" }
    ]
  },
  /* modules built by this project */
  "modules": [
    {
      "name": "entry",
      "srcPath": "./entry",
      "targets": [
        {
          "name": "default",
          "applyToProducts": [
            "default",
          ]
        }
      ]
    },
    {
      name: 'library',
      srcPath: './library',  // a shared library module
    },
    null,
  ],
}
)json5";
}

std::string sampleAppJson5() {
    return R"json5({
  "app": {
    "bundleName": "com.example.demo",
    "vendor": "example",
    "versionCode": 1000000,
    "versionName": "1.0.0",
    "icon": "$media:app_icon",
    "label": "$string:app_name",
  }
}
)json5";
}

std::string sampleModuleJson5() {
    return R"json5({
  "module": {
    "name": "entry",
    "type": "entry",
    "description": "$string:module_desc",
    "mainElement": "EntryAbility",
    "deviceTypes": [
      "phone",
      "tablet",
      "2in1",
    ],
    "deliveryWithInstall": true,
    "installationFree": false,
    "pages": "$profile:main_pages",
    "abilities": [
      {
        "name": "EntryAbility",
        "srcEntry": "./ets/entryability/EntryAbility.ets",
        "description": "$string:EntryAbility_desc",
        "icon": "$media:layered_image",
        "label": "$string:EntryAbility_label",
        "startWindowIcon": "$media:startIcon",
        "startWindowBackground": "$color:start_window_background",
        "exported": true,
        "skills": [
          {
            "entities": ["entity.system.home"],
            "actions": ["action.system.home"]
          }
        ]
      }
    ],
    "requestPermissions": [
      { "name": "ohos.permission.INTERNET" },
    ],
  }
}
)json5";
}

std::string sampleOhPackage() {
    return R"json5({
  "name": "@demo/library",
  "version": "1.0.0",
  "description": 'Please describe the basic information.',
  "main": "Index.ets",
  "author": "",
  "license": "Apache-2.0",
  "dependencies": {
    "@ohos/axios": "^2.2.0",
    "libnative.so": "file:./src/main/cpp/types/libnative",
  },
  devDependencies: {},
  "dynamicDependencies": {}
}
)json5";
}

}  // namespace vantrel::json5
