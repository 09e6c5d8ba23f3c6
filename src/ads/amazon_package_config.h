#pragma once
// The name and version of a header-bidding adapter package, for game code that reports them.

#include <string>

class AmazonPackageConfig {
 public:
  virtual ~AmazonPackageConfig() = default;
  virtual std::string Name() const = 0;
  virtual std::string Version() const = 0;

 protected:
  AmazonPackageConfig() = default;
  AmazonPackageConfig(const AmazonPackageConfig&) = default;
  AmazonPackageConfig& operator=(const AmazonPackageConfig&) = default;
};
