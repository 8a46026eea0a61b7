// Table files: loading a large row-major file (whole-table and paged), the
// conversion of a large column-major one, and a column-major load with its
// rewrite, each against a plain read and a plain copy of the same file.
//
//   cmake -S . -B build -DVANDREL_BENCH=ON && cmake --build build --target table_file_bench
//   build/bench/table_file_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "scratch/VMEM.h"
#include "tests/support/scratch_root.h"

namespace {

// 2,000,000 rows of a category, an integer and two reals (24 bytes each):
// a 48 MB data section and 1,000 category texts.
constexpr int kRows = 2000000;
const std::vector<int32_t> kTypes = {kCategoryColumn, kIntegerColumn, kRealColumn, kRealColumn};
constexpr int kTexts = 1000;

struct Files {
  vandrel::testing::ScratchRoot root;
  std::string row_major = root.path("rows.kvt");
  std::string column_major = root.path("columns.kvt");
  std::string column_major_copy = root.path("columns-copy.kvt");
  std::string column_block = root.path("block.bin");
  int64_t data_bytes = 0;

  Files() {
    std::string head;
    auto le32 = [](int32_t v) {
      char b[4];
      vandrel::encode_int32(b, v);
      return std::string(b, 4);
    };
    head += le32(static_cast<int32_t>(kTypes.size())) + le32(kRows);
    for (int32_t t : kTypes) head += le32(t);
    head += "category\ninteger\nreal one\nreal two\n";
    std::string section = std::to_string(kTexts) + "\n";
    for (int i = 0; i < kTexts; ++i) section += std::to_string(i) + ",text number " + std::to_string(i) + "\n";

    std::string rows;
    rows.reserve(static_cast<size_t>(kRows) * 24);
    std::vector<std::string> columns(kTypes.size());
    for (int r = 0; r < kRows; ++r) {
      char cell[8];
      vandrel::encode_int32(cell, r % kTexts);
      rows.append(cell, 4);
      columns[0].append(cell, 4);
      vandrel::encode_int32(cell, r);
      rows.append(cell, 4);
      columns[1].append(cell, 4);
      vandrel::encode_double(cell, r * 0.5);
      rows.append(cell, 8);
      columns[2].append(cell, 8);
      vandrel::encode_double(cell, -r * 0.25);
      rows.append(cell, 8);
      columns[3].append(cell, 8);
    }
    data_bytes = static_cast<int64_t>(rows.size());
    std::string block;
    for (const auto& c : columns) block += c;
    vandrel::testing::write_file_bytes(row_major, head + "kvr2005rowformat" + rows + section);
    vandrel::testing::write_file_bytes(column_major, head + block + section);
    vandrel::testing::write_file_bytes(column_block, block);
  }
};

Files& files() {
  static Files* f = new Files();
  return *f;
}

void BM_PlainRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = open(files().row_major.c_str(), O_RDONLY);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
  }
}

void BM_PlainCopy(benchmark::State& state) {
  const std::string to = files().root.path("copy.kvt");
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int in = open(files().row_major.c_str(), O_RDONLY);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t got;
    while ((got = read(in, buffer.data(), buffer.size())) > 0) {
      if (write(out, buffer.data(), static_cast<size_t>(got)) != got) break;
    }
    close(in);
    close(out);
  }
}

// Whole-table (argument 1000: a 1,000,000,000-byte budget) and paged
// (8,000,000 bytes: blocks of a sixth of the table).
void BM_LoadRowMajor(benchmark::State& state) {
  for (auto _ : state) {
    DataSheet sheet(static_cast<int>(state.range(0)));
    if (!sheet.load_file(files().row_major.c_str()) || sheet.bWholeTable != (state.range(0) == 1000)) {
      state.SkipWithError("load failed");
      break;
    }
  }
}

void BM_ConvertColumnMajor(benchmark::State& state) {
  std::vector<char> rows(1 << 20);
  for (auto _ : state) {
    DataSheet sheet(1000);
    std::unique_ptr<VMEM> source(new VMEM(files().column_block.c_str()));
    source->open("r+b");
    VMEM* result = sheet.convert_column_major(source.get(), static_cast<int>(kTypes.size()), kRows, kTypes.data());
    if (result == nullptr) {
      state.SkipWithError("conversion failed");
      break;
    }
    for (int64_t left = files().data_bytes; left > 0; left -= static_cast<int64_t>(rows.size())) {
      result->read(rows.data(), static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(rows.size()))));
    }
    std::string path = result->pDataPath;
    result->close();
    delete result;
    unlink(path.c_str());
  }
}

// The whole column-major load: conversion, rows, section, and the rewrite.
void BM_LoadColumnMajorAndRewrite(benchmark::State& state) {
  const std::string original = vandrel::testing::read_file_bytes(files().column_major);
  for (auto _ : state) {
    state.PauseTiming();
    vandrel::testing::write_file_bytes(files().column_major_copy, original);
    state.ResumeTiming();
    DataSheet sheet(1000);
    if (!sheet.load_file(files().column_major_copy.c_str())) state.SkipWithError("load failed");
  }
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRowMajor)->Arg(1000)->Arg(8000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertColumnMajor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadColumnMajorAndRewrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  files();  // made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
