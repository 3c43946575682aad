// Order statistics of a set of durations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

// The value below which the given fraction of the samples lie (nearest rank).
inline double percentile(std::vector<int64_t> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t rank = static_cast<size_t>(fraction * static_cast<double>(samples.size()) + 0.5);
  if (rank > 0) --rank;
  return static_cast<double>(samples[std::min(rank, samples.size() - 1)]);
}

inline double median(const std::vector<int64_t>& samples) {
  if (samples.empty()) return 0;
  std::vector<int64_t> s = samples;
  std::sort(s.begin(), s.end());
  size_t n = s.size();
  return n % 2 ? static_cast<double>(s[n / 2])
               : (static_cast<double>(s[n / 2 - 1]) + static_cast<double>(s[n / 2])) / 2;
}

inline int64_t total(const std::vector<int64_t>& samples) {
  return std::accumulate(samples.begin(), samples.end(), int64_t{0});
}
