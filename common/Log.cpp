/*
 * Rethrows the exception being handled to read its text, so it needs an active catch block.
 */
#include "common/Log.h"

Q_LOGGING_CATEGORY(lcTavelin, "tavelin")

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}
