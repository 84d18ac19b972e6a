// The union of two regions of k disjoint random boxes, for k from 10^2 to 10^4 (the time should
// grow no faster than k^1.3), and, for the record, n sequential addRect calls, each of which walks
// every box held so far.

#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/desktop/region.h"

namespace {

// |count| disjoint boxes: distinct cells of a grid of 16-pixel cells, each box inside its cell.
std::vector<base::Rect> disjointBoxes(int count, unsigned seed) {
  constexpr int kCell = 16;
  constexpr int kColumns = 1000;
  std::mt19937 random(seed);
  std::vector<int> cells(static_cast<size_t>(count) * 3);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<int>(i);
  std::shuffle(cells.begin(), cells.end(), random);
  cells.resize(static_cast<size_t>(count));

  std::vector<base::Rect> boxes;
  for (const int cell : cells) {
    const int left = (cell % kColumns) * kCell + static_cast<int>(random() % 4);
    const int top = (cell / kColumns) * kCell + static_cast<int>(random() % 4);
    boxes.push_back(base::Rect::makeLTRB(left, top, left + 4 + static_cast<int>(random() % 9),
                                         top + 4 + static_cast<int>(random() % 9)));
  }
  return boxes;
}

// Halves joined pairwise, so that building costs k log k rather than k^2.
base::Region regionOf(const std::vector<base::Rect>& boxes, size_t begin, size_t end) {
  if (end - begin == 1)
    return base::Region(boxes[begin]);
  const size_t middle = begin + (end - begin) / 2;
  base::Region region = regionOf(boxes, begin, middle);
  region.addRegion(regionOf(boxes, middle, end));
  return region;
}

// Pairs are taken in turn, as many as hold about as many boxes as 8 pairs of the largest size, so
// that every size works from memory rather than from the first cache level, and the branch
// predictor cannot learn a small input by heart.
constexpr int kBoxesInTurn = 8 * 10000;

void BM_UnionOfTwoRegions(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int pairs = std::max(8, kBoxesInTurn / count);
  std::vector<base::Region> firsts;
  std::vector<base::Region> seconds;
  for (int pair = 0; pair < pairs; ++pair) {
    const std::vector<base::Rect> first_boxes = disjointBoxes(count, 2 * pair + 1);
    const std::vector<base::Rect> second_boxes = disjointBoxes(count, 2 * pair + 2);
    firsts.push_back(regionOf(first_boxes, 0, first_boxes.size()));
    seconds.push_back(regionOf(second_boxes, 0, second_boxes.size()));
  }

  size_t pair = 0;
  for (auto _ : state) {
    base::Region result(firsts[pair]);
    result.addRegion(seconds[pair]);
    benchmark::DoNotOptimize(result);
    pair = (pair + 1) % firsts.size();
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_UnionOfTwoRegions)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Complexity(benchmark::oAuto)
    ->Unit(benchmark::kMicrosecond);

void BM_SequentialAddRect(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<base::Rect> boxes = disjointBoxes(count, 100);
  for (auto _ : state) {
    base::Region region;
    for (const base::Rect& box : boxes)
      region.addRect(box);
    benchmark::DoNotOptimize(region);
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_SequentialAddRect)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity(benchmark::oAuto)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
