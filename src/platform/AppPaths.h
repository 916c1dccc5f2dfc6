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

    // Tests: stand in for the application support folder; an empty optional stands for a machine
    // without one. clearOverrideForTesting() goes back to the real folder.
    static void overrideApplicationSupportDirectoryForTesting(std::optional<QString> directory);
    static void clearOverrideForTesting();
};
