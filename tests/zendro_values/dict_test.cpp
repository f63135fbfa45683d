/*
 * Checks that Dict behaves like a Python dict: insertion order is kept, equal keys of different
 * types are one key, and unhashable keys raise. The tests build dicts through set and through the
 * item list constructor, change them with erase, and compare what find, find_text, at and items
 * then report. Sizes run from empty to thousands of keys, so both ways of looking up a key are
 * used. One further test builds extremely deep values to show that writing and freeing them does
 * not use up the stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace {

using zendro::Dict;
using zendro::List;
using zendro::Value;

// Keys that crowd a hash table: integers one table size apart, strings, tuples and floats.
std::vector<Value> crowded_keys() {
  std::vector<Value> keys;
  for (long long i = 0; i < 1000; ++i) {
    // Multiples of 1024 agree in their low ten bits, so a table that picks slots by those bits
    // gets many collisions.
    keys.emplace_back(i * 1024);
    keys.emplace_back("k" + std::to_string(i));
    keys.push_back(Value::tuple({Value(i), Value("t")}));
    // The half keeps a float from equalling one of the integer keys, which would merge the two and
    // spoil the count of 4000.
    keys.emplace_back(static_cast<double>(i) + 0.5);
  }
  return keys;
}

TEST(Dict, EveryKeyStaysFindableInInsertionOrderAsItGrows) {
  const std::vector<Value> keys = crowded_keys();
  Dict dict;
  std::vector<Dict::Item> items;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The value is the key's position, so a lookup that lands on the wrong entry shows up.
    dict.set(keys[i], Value(static_cast<long long>(i)));
    items.emplace_back(keys[i], Value(static_cast<long long>(i)));
  }
  const Dict bulk(items);
  // as_const makes both pointers const Dict*, which the braced list needs to have one element
  // type.
  for (const Dict* built : {&std::as_const(dict), &bulk}) {
    ASSERT_EQ(built->size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(built->items()[i].first, keys[i]);
      const Value* found = built->find(keys[i]);
      ASSERT_NE(found, nullptr) << keys[i].repr();
      EXPECT_EQ(*found, Value(static_cast<long long>(i)));
    }
    // Near misses: 1025 is no multiple of 1024, and the text keys end at k999.
    EXPECT_EQ(built->find(Value(1025)), nullptr);
    EXPECT_EQ(built->find(Value("k1000")), nullptr);
  }
}

TEST(Dict, EqualKeysOfOtherTypesAreOneKey) {
  // 1, 1.0 and True are one key: the first form stays, the last value wins.
  const std::vector<Dict::Item> items = {{Value(1), Value("a")},
                                         {Value("x"), Value(0)},
                                         {Value(1.0), Value("b")},
                                         {Value(true), Value("c")},
                                         {Value::tuple({Value(2), Value(0)}), Value(1)},
                                         {Value::tuple({Value(2.0), Value(false)}), Value(2)}};
  Dict by_set;
  for (const auto& [key, value] : items)
    by_set.set(key, value);
  for (const Dict& dict : {by_set, Dict(items)}) {
    // The tuples merge in the same way: (2.0, False) equals (2, 0), so the first form stays with
    // the last value, 2. Six items become three.
    EXPECT_EQ(Value::dict(dict).repr(), "{1: 'c', 'x': 0, (2, 0): 2}");
    EXPECT_TRUE(dict.items()[0].first.is_int());
  }
}

TEST(Dict, EraseKeepsTheOrderOfTheRest) {
  const std::vector<Value> keys = crowded_keys();
  Dict dict;
  for (const Value& key : keys)
    dict.set(key, key);
  std::vector<Value> kept;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The four kinds of key take turns, and 3 shares no factor with 4, so the erased keys include
    // every kind: positions 0, 3, 6 and 9 are an integer, a float, a tuple and a string.
    if (i % 3 == 0)
      EXPECT_TRUE(dict.erase(keys[i]));
    else
      kept.push_back(keys[i]);
  }
  // A second erase of the same key finds nothing and says so.
  EXPECT_FALSE(dict.erase(keys[0]));
  ASSERT_EQ(dict.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(dict.items()[i].first, kept[i]);
    EXPECT_EQ(dict.at(kept[i]), kept[i]);
  }
  EXPECT_FALSE(dict.contains(keys[0]));
  // A key set again after its erasure counts as new and goes to the end, not back to its old
  // place.
  dict.set(keys[0], Value("back"));
  EXPECT_EQ(dict.items().back().first, keys[0]);
  EXPECT_EQ(dict.at(keys[0]), Value("back"));
}

// Small dicts compare their keys one by one, larger ones keep an index: growing and shrinking
// across that size, and building with repeated keys, must find exactly the keys held.
TEST(Dict, KeysStayFindableAcrossTheIndexedSize) {
  for (long long size = 0; size <= 20; ++size) {
    Dict dict;
    std::vector<Dict::Item> repeated;
    for (long long k = 0; k < size; ++k) {
      dict.set(Value("k" + std::to_string(k)), Value(k));
      // Each key comes twice, first with -1, so the result equals dict only if the later value
      // replaces the earlier one.
      repeated.emplace_back(Value("k" + std::to_string(k)), Value(-1));
      repeated.emplace_back(Value("k" + std::to_string(k)), Value(k));
    }
    EXPECT_EQ(dict, Dict(repeated)) << size;
    // Erasing k0, k2 and so on leaves the size / 2 odd keys, rounded down. Larger dicts thereby
    // shrink back across the limit.
    for (long long k = 0; k < size; k += 2)
      EXPECT_TRUE(dict.erase(Value("k" + std::to_string(k))));
    // Two keys beyond the size are probed as well, since they were never set.
    for (long long k = 0; k < size + 2; ++k) {
      const Value* found = dict.find(Value("k" + std::to_string(k)));
      if (k % 2 == 1 && k < size)
        EXPECT_EQ(found == nullptr ? Value() : *found, Value(k)) << size << " k" << k;
      else
        EXPECT_EQ(found, nullptr) << size << " k" << k;
    }
    dict.set(Value(0), Value("back"));
    EXPECT_EQ(dict.items().back().first, Value(0));
    // False equals 0, so it finds the entry just set under the integer.
    EXPECT_EQ(dict.at(Value(false)), Value("back"));
    // For size 5, k1 and k3 remain and the key 0 joins them: 5 / 2 + 1 = 3.
    EXPECT_EQ(dict.size(), static_cast<std::size_t>(size / 2 + 1));
  }
}

// Text keys are looked up as texts, without a Value made of them: in small and indexed dicts
// alike, in copies, and never matching a key of another kind.
TEST(Dict, TextLookupsFindWhatValueLookupsFind) {
  for (long long size = 0; size <= 20; ++size) {
    Dict dict;
    for (long long k = 0; k < size; ++k) {
      dict.set(Value(k), Value(-k));
      dict.set(Value("k" + std::to_string(k)), Value(k));
    }
    const Dict copy = dict;
    const Value record = Value::dict(dict);
    for (const Dict* built : {&std::as_const(dict), &copy}) {
      for (long long k = 0; k < size + 2; ++k) {
        const std::string key = "k" + std::to_string(k);
        // These are pointers, so both lookups must give the very same entry, or both null.
        EXPECT_EQ(built->find_text(key), built->find(Value(key))) << size << " " << key;
        // The integer k is a key here, but its text form is not, so "3" must not find 3.
        EXPECT_EQ(built->find_text(std::to_string(k)), nullptr) << size << " " << key;
      }
    }
    // k1 is first set when size is 2.
    if (size > 1) {
      EXPECT_EQ(record["k1"], Value(1));
      EXPECT_EQ(record.get(std::string("k1")), Value(1));
      EXPECT_TRUE(record.contains("k1"));
    }
    EXPECT_FALSE(record.contains("1"));
    EXPECT_EQ(record.get("missing", Value("fallback")), Value("fallback"));
    try {
      (void)record["missing"];
      ADD_FAILURE() << "no KeyError";
    } catch (const zendro::KeyError& error) {
      // The message is the key's repr, quotes included, as in Python.
      EXPECT_STREQ(error.what(), "'missing'");
    }
  }
  EXPECT_THROW((void)Value(1)["k"], zendro::TypeError);
  EXPECT_TRUE(Value::list({Value("k")}).contains("k"));
}

// A chain far deeper than the stack allows frames for, as a long sum in a parsed model is.
TEST(Value, DeepTreesAreWrittenAndFreedWithoutRecursion) {
  constexpr int depth = 200'000;
  Value list = Value::list();
  Value record = Value::dict({{"type", "leaf"}});
  // Each step wraps the value so far in a new one, which puts the first value 200,000 levels down.
  for (int level = 0; level < depth; ++level) {
    list = Value::list({list, Value(level)});
    record = Value::dict({{"type", "binop"}, {"left", record}, {"right", Value(level)}});
  }
  const std::string text = list.repr();
  std::size_t expected_size = 2; // the innermost []
  // A level adds "[", ", " and "]", four characters, plus its digits: the empty list becomes "[[],
  // 0]", 2 + 1 + 4 = 7 characters.
  for (int level = 0; level < depth; ++level)
    expected_size += std::to_string(level).size() + 4; // [ ... , level]
  EXPECT_EQ(text.size(), expected_size);
  EXPECT_TRUE(text.starts_with("[[[[[["));
  EXPECT_TRUE(text.ends_with("], 199998], 199999]"));
  EXPECT_NE(text.find("[[], 0], 1]"), std::string::npos);
  const std::string written = record.repr();
  EXPECT_TRUE(written.starts_with("{'type': 'binop', 'left': {'type': 'binop', 'left': {"));
  EXPECT_TRUE(written.ends_with("'right': 199998}, 'right': 199999}"));
  EXPECT_NE(written.find("{'type': 'leaf'}, 'right': 0}"), std::string::npos);
  // Dropping the outermost value frees the whole chain here, where a recursive destructor would
  // overflow the stack.
  list = Value();
  record = Value();
}

TEST(Dict, UnhashableKeysRaiseEvenInAnEmptyDict) {
  const Value unhashable = Value::list({Value(1)});
  const Dict empty;
  // An empty dict could answer without looking at the key, yet the key must still be checked.
  EXPECT_THROW(empty.find(unhashable), zendro::TypeError);
  Dict dict;
  dict.set(Value(1), Value(2));
  EXPECT_THROW(dict.contains(unhashable), zendro::TypeError);
  EXPECT_THROW(dict.set(unhashable, Value(3)), zendro::TypeError);
  EXPECT_THROW(dict.erase(unhashable), zendro::TypeError);
  EXPECT_THROW(dict.at(unhashable), zendro::TypeError);
  // The refused set left no entry behind.
  EXPECT_EQ(dict.size(), 1u);
}

} // namespace
