#pragma once
// The pass phrase that CryptographyHelper uses when its caller names none. It is set per build
// (texts encrypted by one build are read by the next only with the same phrase): one setting per
// World, shared by every caller, `world.Statics<CryptographySettings>()`. Never written to a log.

#include <string>

struct CryptographySettings {
  // The default pass phrase of Encrypt, Decrypt and the one-argument EncryptString and
  // DecryptString.
  std::string passDefault = "Tw9#kLmq2$Zx7@bNv4_pRs83&&Hy5dQeJ";
};
