#pragma once
// Facts about the running app and the few app-level operations the engine offers. One record per
// World; the host (the simulated device or a real shell) fills it in before the scene starts.

#include <string>
#include <vector>

namespace engine {

// A development build (CMake option BUBBLE_DEVELOPMENT_BUILD): testers' shortcuts are on by
// default. Off in release builds.
#ifdef BUBBLE_DEVELOPMENT_BUILD
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2
};

enum class RuntimePlatform { Android, LinuxPlayer };

struct Application {
  std::string identifier = "com.example.bubbles";  // package identifier
  std::string productName = "Bubbles";
  std::string companyName = "Example Games";
  std::string version = "1.0";
  // Folder for files the app keeps between launches; the command runner's working folder.
  std::string persistentDataPath = ".";
  NetworkReachability internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  bool isEditor = false;
  RuntimePlatform platform = RuntimePlatform::Android;

  // What the app asked of the operating system, for hosts and tests to see.
  std::vector<std::string> openedUrls;
  bool quitRequested = false;

  void OpenURL(const std::string& url) { openedUrls.push_back(url); }
};

}  // namespace engine
