#pragma once

// The filters that see every event of the application, each installed once: windows kept inside
// their screen, Tab bringing what it reaches into view, Tab held inside a modal sheet, and the
// application's keys in every window (the field commit's filter comes with the application object
// itself). The application and the tests that walk its keyboard roads install them here, so a
// filter added to the application is walked too. Before the first window shows; the main window is
// named to ApplicationKeys once it exists. UI thread only.
namespace ApplicationFilters {
void install();
}
