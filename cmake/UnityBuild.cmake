# Files that cannot share a batch with the others of their target (file-local names that another
# file of the target also defines) are compiled alone. A clash shows as a redefinition error in a
# Unity/unity_*_cxx.cxx object: name the later file here.
if(NOT NIMBREL_UNITY_BUILD)
  return()
endif()
set(nimbrel_unity_alone
  src/platform/BundleInfo.cpp
  src/platform/DriverPrinterBridge.cpp
  tests/fakes/FakeDashboardRoutes.cpp
  tests/fakes/FakeLivePrintRoutes.cpp
  src/printing/history/LivePrintHistoryController.cpp
  src/updates/AppUpdateService.cpp
  src/capture/tiktok/TikTokLocalLiveReceiver.cpp
  src/printing/transport/PrinterService.cpp
  src/printing/pipeline/LivePrintRecoveryStore.cpp
  src/printing/pipeline/LivePrintPipeline.cpp
  src/printing/ResolvedPrintJobV3.cpp
  src/printing/orderlabel/OrderLabelTemplate.cpp
  src/printing/transport/PrinterRecords.cpp
  src/sellercenter/MerchantRemarkRunRecords.cpp
  src/ui/pages/dashboard/DashboardViewModel.cpp
  src/ui/pages/dashboard/TrendLineChart.cpp
  src/ui/pages/pick/PickViewModel.cpp
  tests/fakes/FakeFacebookGateway.cpp
  src/capture/facebook/FacebookLocalLiveReceiver.cpp
  src/capture/shopee/ShopeeLocalLiveReceiver.cpp
  src/capture/shopee/ShopeeShopIdentity.cpp
  src/live/session/LiveConnectionKeeper.cpp
  src/live/session/LiveCommenterContext.cpp
  src/ui/pages/liveroom/LiveWorkspacePresenter.cpp
  src/ui/pages/settings/SettingsScreen.cpp
  src/ui/pages/settings/SettingsViewModel.cpp
  src/ui/pages/settings/SettingsRooms.cpp
  src/ui/pages/settings/SettingsTemplates.cpp
  src/ui/pages/settings/SettingsMappings.cpp
  src/ui/pages/settings/SettingsShelves.cpp
  src/ui/pages/settings/SettingsBlacklist.cpp
  src/ui/pages/settings/SettingsPrinterCard.cpp
  src/ui/pages/blacklist/BlacklistViewModel.cpp
  src/ui/pages/orderlabel/OrderLabelEditorModel.cpp
  src/ui/pages/printerconnection/PrinterConnectionViewModel.cpp
)
foreach(file IN LISTS nimbrel_unity_alone)
  # Source properties belong to the folder whose CMakeLists.txt made the target.
  get_filename_component(dir ${CMAKE_SOURCE_DIR}/${file} DIRECTORY)
  while(NOT EXISTS ${dir}/CMakeLists.txt)
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
