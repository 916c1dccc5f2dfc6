#pragma once

// How a label reaches the printer: native commands, one page bitmap, or page bitmaps in bands.
// Shared by the tag layout records and the printer profiles.
enum class PrinterOutputMode { standard, wholePage, bandedPage };
