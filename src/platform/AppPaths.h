#pragma once

#include <QString>
#include <optional>

// Where the application keeps its files (XDG folders here; Application Support and Caches on a Mac).
class AppPaths {
public:
    // The user's application support folder ($XDG_DATA_HOME); absent when it cannot be determined.
    static std::optional<QString> applicationSupportDirectory();
    static QString cachesDirectory();
    static QString temporaryDirectory();
};
