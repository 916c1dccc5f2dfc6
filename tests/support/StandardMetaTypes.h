#pragma once

// Standard types that several tests put in data tables or signal spies, declared once: the test
// files of a program are compiled together.
#include <QMetaType>
#include <exception>
#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::exception_ptr)
