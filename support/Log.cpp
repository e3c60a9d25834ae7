/*
 * Defines the log category and gets the text of the exception being handled by rethrowing it; with
 * none, the throw ends the program.
 */
#include "support/Log.h"

#include <exception>

Q_LOGGING_CATEGORY(lcTavelin, "tavelin")

QString CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return "unknown error";
  }
}
