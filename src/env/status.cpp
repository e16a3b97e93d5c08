#include "env/status.h"

#include <cerrno>
#include <cstring>

namespace hw::env {

Status errnoStatus(int error, const std::string& what) {
  StatusCode code = StatusCode::ioError;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      code = StatusCode::notFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = StatusCode::permissionDenied;
      break;
    default:
      break;
  }
  // strerror_r in its GNU form: the text may or may not be written into the buffer.
  char buffer[256] = {};
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return {code, what + ": " + text};
}

}  // namespace hw::env
