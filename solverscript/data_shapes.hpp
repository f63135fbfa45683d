// The frame that the data section shares with its shape checks, bound evaluators, set and key
// normalisation and flattening operations. The operations read the frame's variables as they
// stand when called, so the data section rebinds them for each parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace solverscript {

class GurobiCodeGenerator;

// How a bound evaluator reports what it cannot evaluate.
enum class BoundRule {
  Lenient, // "type" read with a default; every rejection names the whole node
  Strict,  // "type" required; an unknown binop operator is named on its own
};

class DataSectionFrame {
public:
  using Position = std::vector<std::size_t>;
  // Receives one (position, leaf) pair; returns false to stop the walk.
  using PositionVisitor = std::function<bool(const Position&, const zendro::Value&)>;

  explicit DataSectionFrame(const GurobiCodeGenerator& self);

  // ---- frame variables ----
  zendro::Value working_data; // dict: the data plus the model's inline values
  zendro::Dict dict_val;      // label tuple -> leaf of the parameter being flattened
  std::vector<std::optional<zendro::List>> labels_per_dim;
  std::vector<std::optional<std::int64_t>> starts_per_dim;
  BoundRule eval_rule = BoundRule::Lenient; // which evaluator `eval_expr` is

  const zendro::List& dims() const noexcept { return dims_; }
  void bind_dims(zendro::List dims);

  // ---- shape check ----
  void check_shape(const zendro::Value& param_data, const zendro::List& dims,
                   const zendro::Value& data_dict, const std::string& param_name,
                   std::size_t dim = 0) const;

  // The length the shape check expects of data at dimension `d`: a declared range's, a set's
  // from `data_dict`; none for other dimensions. Bound evaluation errors pass through.
  std::optional<std::int64_t> expected_length(const zendro::Value& d,
                                              const zendro::Value& data_dict) const;

  // ---- range bounds ----
  std::int64_t _eval_expr_bound(const zendro::Value& expr) const;
  std::int64_t eval_expr(const zendro::Value& expr) const;
  std::pair<std::int64_t, std::int64_t> get_range_bounds(const zendro::Value& rng_dim) const;

  // ---- set elements and keys ----
  zendro::List _normalize_set_elems(const zendro::Value& obj) const;
  static zendro::Value _to_key(const zendro::Value& x);
  std::optional<zendro::List> _resolve_set_elems(const zendro::Value& set_name) const;

  // ---- dimension labels ----
  std::optional<zendro::List> _dim_labels(const zendro::Value& dim) const;
  std::optional<std::int64_t> _dim_start(const zendro::Value& dim) const;
  zendro::Value _pos_to_label(std::size_t dim_idx, std::size_t j,
                              std::optional<std::size_t> provided_len = std::nullopt) const;
  void bind_dimension_labels(); // labels_per_dim, then starts_per_dim, for dims()

  // ---- flattening ----
  // Walks nested lists in row-major order; returns false when the visitor stopped it.
  static bool _flatten_positions(const zendro::Value& arr, const PositionVisitor& visit,
                                 Position pos = {});
  bool _is_full_key(const zendro::Value& k) const;
  void _flatten(const zendro::Value& node, std::size_t dim_idx, const zendro::List& prefix);

  // Receives the labels above a leaf, the leaf's own label, and the leaf.
  using LeafSink = std::function<void(const zendro::List& prefix, const zendro::Value& label,
                                      const zendro::Value& leaf)>;
  // The walk of `_flatten`, handing each leaf to `sink` instead of storing it.
  void walk_labels(const zendro::Value& node, std::size_t dim_idx, const zendro::List& prefix,
                   const LeafSink& sink) const;
  // Whether every label list is hashable and free of repeats (or absent): then no two leaves
  // of a walk get equal keys.
  bool labels_are_distinct() const;

  // Start and end of a range dimension: its own bounds, else those of the inline range it
  // names, else a range record in the working data.
  std::pair<std::int64_t, std::int64_t> range_dimension_bounds(const zendro::Value& dim) const;

private:
  const GurobiCodeGenerator& self_;
  zendro::List dims_;
  mutable std::optional<std::vector<bool>> tuple_set_dims_; // per entry of dims_: a tuple set
  void check_shape_from(const zendro::Value& param_data, const zendro::List& dims,
                        std::size_t first, const zendro::Value& data_dict,
                        const std::string& param_name, std::size_t dim) const;
  bool is_tuple_set_name(const zendro::Value& name) const;
  std::pair<std::int64_t, std::int64_t> range_bounds(const zendro::Value& rng_dim,
                                                     BoundRule rule) const;
  void store(const zendro::List& prefix, const zendro::Value& label, const zendro::Value& leaf);
};

// The items Python's iteration of `value` gives: the items of a list or tuple, the keys of a
// dict, the characters of a text; anything else raises TypeError (not iterable).
zendro::List python_iteration(const zendro::Value& value);

// The number of integers from `start` to `end`: none when `end` is below `start`.
std::int64_t range_length(std::int64_t start, std::int64_t end);

// A set value with its "elements" record unwrapped.
const zendro::Value& unwrap_elements(const zendro::Value& set_value);

} // namespace solverscript
