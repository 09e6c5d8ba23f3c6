/*
 * Maps each listed review error code to a string literal, so the returned pointer stays valid
 * throughout and needs no freeing.
 */
#include "platform/inapp_review.h"

namespace platform {

const char* ReviewErrorCodeName(ReviewErrorCode code) {
  switch (code) {
    case ReviewErrorCode::NoError: return "NoError";
    case ReviewErrorCode::ErrorRequestingFlow: return "ErrorRequestingFlow";
    case ReviewErrorCode::ErrorLaunchingFlow: return "ErrorLaunchingFlow";
    case ReviewErrorCode::PlayStoreNotFound: return "PlayStoreNotFound";
  }
  return "?";
}

}  // namespace platform
