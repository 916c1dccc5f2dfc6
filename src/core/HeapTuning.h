#pragma once

#include <cstddef>

namespace HeapTuning {
// Keeps some freed heap at the top instead of handing it back to the system after every large
// answer (a Shopee poll, a seller-centre page): giving it back and taking it again cost more than
// the answer's own parsing. glibc only; elsewhere nothing changes.
constexpr std::size_t keptTopPadding = 16 * 1024 * 1024;
void keepTopPadding();
} // namespace HeapTuning
