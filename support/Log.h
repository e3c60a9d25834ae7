#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's one logging category ("tavelin"). Every error the program
// swallows leaves one line here; a password never does.
Q_DECLARE_LOGGING_CATEGORY(lcTavelin)

// The text of the exception being handled, for a log line inside a catch block.
[[nodiscard]] QString CurrentExceptionText();
