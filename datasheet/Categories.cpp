// DataSheet: category dictionaries. One open-addressing hash table serves
// every category column; a slot holds only a category index, and a hit
// counts only after the column's own text at that index has been compared.
// Texts live in one growing pool; when it cannot grow they go to the .hash
// scratch file, at positions past the pool's capacity.
#include <algorithm>
#include <cstring>
#include <limits>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/MurmurHash3.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"

namespace {

constexpr uint32_t kHashSeed = 100;
constexpr int32_t kSlotsPerCategoryColumn = 10000;
constexpr int32_t kInitialPositions = 10000;
constexpr int32_t kTextBufferSize = 1024;
// Above this capacity the pool grows by a fixed step instead of doubling.
constexpr int64_t kPoolDoublingLimit = 100000000;
constexpr int64_t kPoolGrowthStep = 50000000;
// Largest table size asked of next_prime: the slot array stays well within
// 32-bit indexes and its 4-byte slots within what can be allocated.
constexpr int64_t kMaxHashRequest = 1000000000;

constexpr char kEmptyText[] = "";

[[noreturn]] void hash_memory_exhausted(vandrel::Env* env) { fatal_error(env, "%s", msg::kMsgHashMemoryAlloc); }

}  // namespace

// Whether `column` has a dictionary: a category column of a sheet whose
// per-column arrays exist.
static bool has_dictionary(const DataSheet& sheet, int column) {
  return column >= 0 && column < sheet.nColumns && sheet.pColumnTypes != nullptr &&
         sheet.pColumnTypes[column] == kCategoryColumn && sheet.ppTextPositions != nullptr &&
         sheet.pTextPositionCaps != nullptr && sheet.pCategoryCounts != nullptr &&
         sheet.ppTextPositions[column] != nullptr;
}

void DataSheet::init_categories() {
  if (pHashSlots != nullptr) return;
  free_dictionaries();
  nHashSize = 0;
  nHashEntries = 0;
  alloc_dictionaries();
}

void DataSheet::free_dictionaries() {
  vandrel::free_buffer(pHashSlots);
  pHashSlots = nullptr;
  vandrel::free_buffer(pCategoryCounts);
  pCategoryCounts = nullptr;
  vandrel::free_buffer(pTextPool);
  pTextPool = nullptr;
  vandrel::free_buffer(pTextBuffer);
  pTextBuffer = nullptr;
  if (ppTextPositions != nullptr) {
    for (int32_t c = 0; c < nColumns; ++c) vandrel::free_buffer(ppTextPositions[c]);
  }
  vandrel::free_buffer(ppTextPositions);
  ppTextPositions = nullptr;
  vandrel::free_buffer(pTextPositionCaps);
  pTextPositionCaps = nullptr;
}

bool DataSheet::alloc_dictionaries() {
  if (nColumns <= 0 || pColumnTypes == nullptr) return true;
  int64_t category_columns = 0;
  for (int32_t c = 0; c < nColumns; ++c) {
    if (pColumnTypes[c] == kCategoryColumn) ++category_columns;
  }
  if (category_columns == 0) return true;

  const int64_t slots_wanted = category_columns * kSlotsPerCategoryColumn;
  if (slots_wanted > kMaxHashRequest) hash_memory_exhausted(env());

  ppTextPositions = vandrel::try_alloc_array<int64_t*>(nColumns);
  pTextPositionCaps = vandrel::try_alloc_array<int32_t>(nColumns);
  pCategoryCounts = vandrel::try_alloc_array<int32_t>(nColumns);
  if (ppTextPositions == nullptr || pTextPositionCaps == nullptr || pCategoryCounts == nullptr) {
    hash_memory_exhausted(env());
  }

  nHashSize = next_prime(static_cast<int>(slots_wanted));
  pHashSlots = vandrel::try_alloc_array<int32_t>(nHashSize);
  if (pHashSlots == nullptr) hash_memory_exhausted(env());
  std::fill(pHashSlots, pHashSlots + nHashSize, -1);
  nHashEntries = 0;

  for (int32_t c = 0; c < nColumns; ++c) {
    pCategoryCounts[c] = 0;
    pTextPositionCaps[c] = 0;
    ppTextPositions[c] = nullptr;
    if (pColumnTypes[c] != kCategoryColumn) continue;
    ppTextPositions[c] = vandrel::try_alloc_array<int64_t>(kInitialPositions);
    if (ppTextPositions[c] == nullptr) hash_memory_exhausted(env());
    pTextPositionCaps[c] = kInitialPositions;
  }

  pTextPool = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(nPoolCapacity)));
  if (pTextPool == nullptr) hash_memory_exhausted(env());
  pTextBuffer = static_cast<char*>(vandrel::try_alloc(kTextBufferSize));
  if (pTextBuffer == nullptr) hash_memory_exhausted(env());
  nPoolUsed = 0;
  return true;
}

int DataSheet::set_category(int row, int column, const char* text) {
  if (text == nullptr || pHashSlots == nullptr || pRowBlock == nullptr || !has_dictionary(*this, column)) {
    return -1;
  }
  if (row < 0 || row >= nRows) return -1;

  int64_t at;
  if (bWholeTable) {
    if (row >= nBlockRows) return -1;
    at = static_cast<int64_t>(row) * nRowWidth;
  } else {
    // The window itself, or the block right after it (the window then moves
    // one block forward); any other row is refused.
    const int64_t first = nBlockFirstRow;
    const int64_t end = first + nBlockRows;
    if (row < first || row >= end + nBlockRows) return -1;
    if (row >= end && !load_block(static_cast<int>(end), false)) return -1;
    at = static_cast<int64_t>(row - nBlockFirstRow) * nRowWidth;
  }

  const int index = intern_category(text, column);
  if (index < 0) return -1;
  vandrel::encode_int32(pRowBlock + at + pColumnOffsets[column], index);
  bBlockDirty = 1;
  return index;
}

int DataSheet::intern_category(const char* text, int column) {
  if (text == nullptr || pHashSlots == nullptr || nHashSize <= 0 || !has_dictionary(*this, column)) {
    return -1;
  }
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;

  int32_t slot = hash_index(text, static_cast<int>(length));
  const int32_t step = probe_step(text);
  while (pHashSlots[slot] != -1) {
    const int32_t entry = pHashSlots[slot];
    // Equal texts: the same bytes up to and with the terminator (the text's
    // length is known, so nothing is measured again).
    if (entry < pCategoryCounts[column] &&
        std::strncmp(get_category_text(column, entry, pTextBuffer), text, length + 1) == 0) {
      return entry;
    }
    slot = static_cast<int32_t>((static_cast<int64_t>(slot) + step) % nHashSize);
  }

  const int32_t index = pCategoryCounts[column];
  pHashSlots[slot] = index;
  store_text(column, index, text, static_cast<int>(length) + 1);
  ++pCategoryCounts[column];
  ++nHashEntries;
  if (static_cast<double>(nHashEntries) > 0.8 * nHashSize) rehash();
  return index;
}

const char* DataSheet::get_category_text(int column, int index, char* buffer) {
  if (!has_dictionary(*this, column) || index < 0 || index >= pCategoryCounts[column] ||
      index >= pTextPositionCaps[column]) {
    return kEmptyText;
  }
  const int64_t position = ppTextPositions[column][index];
  if (position < static_cast<int64_t>(nPoolCapacity)) {
    if (position < 0 || pTextPool == nullptr) return kEmptyText;
    return pTextPool + position;
  }
  if (buffer == nullptr || pVmem == nullptr) return kEmptyText;
  // A spilled text: one fixed block from the hash file. The block may run
  // past the end of the file; the buffer is cleared first and always ends
  // with a terminator.
  std::memset(buffer, 0, kTextBufferSize);
  pVmem->read_hash_at(buffer, position - nPoolCapacity, kTextBufferSize);
  buffer[kTextBufferSize - 1] = '\0';
  return buffer;
}

void DataSheet::store_text(int column, int index, const char* text, int length) {
  if (ppTextPositions == nullptr || pTextPositionCaps == nullptr || column < 0 ||
      column >= nColumns || index < 0) {
    return;
  }
  if (text == nullptr || length < 1) {
    text = kEmptyText;
    length = 1;
  }

  if (index >= pTextPositionCaps[column]) {
    int64_t capacity = std::max<int64_t>(2 * static_cast<int64_t>(pTextPositionCaps[column]),
                                         static_cast<int64_t>(index) + 1);
    if (capacity > std::numeric_limits<int32_t>::max()) hash_memory_exhausted(env());
    auto* grown = static_cast<int64_t*>(
        vandrel::try_realloc(ppTextPositions[column], static_cast<size_t>(capacity) * sizeof(int64_t)));
    if (grown == nullptr) hash_memory_exhausted(env());
    ppTextPositions[column] = grown;
    pTextPositionCaps[column] = static_cast<int32_t>(capacity);
  }

  // A text that ends exactly at the end of the pool already makes it grow.
  bool in_pool = pTextPool != nullptr && nPoolUsed + length < nPoolCapacity;
  if (!in_pool && pTextPool != nullptr) {
    // The text may be one fetched from this very pool, which moves.
    const bool from_pool = text >= pTextPool && text < pTextPool + nPoolCapacity;
    const int64_t from_offset = from_pool ? text - pTextPool : 0;
    if (grow_text_pool()) {
      if (from_pool) text = pTextPool + from_offset;
      in_pool = nPoolUsed + length < nPoolCapacity;
    }
  }

  int64_t position;
  if (in_pool) {
    position = nPoolUsed;
    std::memcpy(pTextPool + position, text, static_cast<size_t>(length) - 1);
    pTextPool[position + length - 1] = '\0';
  } else {
    nPoolUsed = std::max<int64_t>(nPoolUsed, nPoolCapacity);
    position = nPoolUsed;
    if (pVmem != nullptr) pVmem->write_hash_at(text, position - nPoolCapacity, length);
  }
  ppTextPositions[column][index] = position;
  nPoolUsed += length;
}

bool DataSheet::grow_text_pool() {
  // Once a text has spilled, the pool keeps its size: a larger capacity
  // would take the positions of spilled texts for pool positions.
  if (nPoolUsed > nPoolCapacity) return false;
  const int64_t capacity = nPoolCapacity > kPoolDoublingLimit
                               ? static_cast<int64_t>(nPoolCapacity) + kPoolGrowthStep
                               : 2 * static_cast<int64_t>(nPoolCapacity);
  if (capacity <= nPoolCapacity || capacity > std::numeric_limits<int32_t>::max()) return false;
  char* grown = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(capacity)));
  if (grown == nullptr) return false;
  if (pTextPool != nullptr) std::memcpy(grown, pTextPool, static_cast<size_t>(nPoolCapacity));
  vandrel::free_buffer(pTextPool);
  pTextPool = grown;
  nPoolCapacity = static_cast<int32_t>(capacity);
  return true;
}

void DataSheet::rehash() {
  const int64_t wanted = 2 * static_cast<int64_t>(nHashSize);
  if (wanted > kMaxHashRequest) hash_memory_exhausted(env());
  const int32_t size = next_prime(static_cast<int>(wanted));
  int32_t* slots = vandrel::try_alloc_array<int32_t>(size);
  if (slots == nullptr) hash_memory_exhausted(env());
  std::fill(slots, slots + size, -1);
  nHashSize = size;

  // Texts are distinct within a column, so no comparison is needed: each
  // index simply takes the first empty slot of its probe sequence.
  for (int32_t c = 0; c < nColumns; ++c) {
    if (!has_dictionary(*this, c)) continue;
    for (int32_t k = 0; k < pCategoryCounts[c]; ++k) {
      const char* text = get_category_text(c, k, pTextBuffer);
      int32_t slot = hash_index(text, static_cast<int>(std::strlen(text)));
      const int32_t step = probe_step(text);
      while (slots[slot] != -1) slot = static_cast<int32_t>((static_cast<int64_t>(slot) + step) % size);
      slots[slot] = k;
    }
  }
  vandrel::free_buffer(pHashSlots);
  pHashSlots = slots;
}

int DataSheet::hash_index(const char* text, int length) {
  if (nHashSize <= 0) return 0;
  return static_cast<int>(MurmurHash3_x86_32(text, length, kHashSeed) % static_cast<uint32_t>(nHashSize));
}

int DataSheet::probe_step(const char* text) {
  int sum = 0;
  if (text != nullptr && text[0] != '\0') {
    sum = static_cast<signed char>(text[0]) + static_cast<signed char>(text[1]);
  }
  const int remainder = sum % 256;  // sign of sum
  return 256 - (remainder < 0 ? -remainder : remainder);
}

int DataSheet::next_prime(int n) {
  int64_t candidate = n;
  if (candidate % 2 == 0) candidate += 1;
  for (;;) {
    candidate += 2;
    bool prime = true;
    for (int64_t d = 3; d * d <= candidate; d += 2) {
      if (candidate % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return static_cast<int>(candidate);
  }
}

int DataSheet::compare_text(const char* a, const char* b) {
  const size_t la = std::strlen(a);
  const size_t lb = std::strlen(b);
  if (la != lb) return 1;
  const int order = std::memcmp(a, b, la);  // bytes as unsigned values
  return order == 0 ? 0 : (order < 0 ? -1 : 1);
}
