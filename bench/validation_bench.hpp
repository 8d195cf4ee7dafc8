/*
 * Times the validation pipeline over a corpus of queries in three ways: full validation through
 * Tessary, the parse alone, and the semantic pass with the automatic fix on trees parsed before
 * timing starts. Each runner makes whole passes over the corpus per benchmark iteration and then
 * calls report, which turns the iteration count into items and bytes processed. run_semantic pairs
 * tree i with corpus[i], so it needs every query of the corpus to parse.
 */
#pragma once
// Shared harness of the validation benchmarks: the whole pipeline, the parse alone and the
// semantic pass alone (on trees built beforehand, with the automatic fix), over one corpus.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "parser/parse.hpp"
#include "validator/fix.hpp"
#include "validator/semantic.hpp"
#include "validator/validator.hpp"

namespace tessary::bench {

// A schema of a common size: 16 labels with 6 properties each, 12 relationship types.
inline Schema common_schema() {
  Schema schema;
  const char* labels[] = {"Person", "Movie",  "Company",   "City",    "Country", "Genre",
                          "Review", "Award",  "Studio",    "Series",  "Episode", "Character",
                          "Book",   "Author", "Publisher", "Festival"};
  const char* props[] = {"name", "title", "age", "year", "rating", "released"};
  for (const char* label : labels) {
    PropertySet set;
    for (const char* p : props) set.insert(p);
    // Each label also gets a key of its own name plus "_id", such as Person_id, so every label's
    // set holds seven keys.
    set.insert(std::string(label) + "_id");
    schema.insert_node(label, set);
  }
  const char* rels[][3] = {{"ACTED_IN", "Person", "Movie"},   {"DIRECTED", "Person", "Movie"},
                           {"PRODUCED", "Company", "Movie"},  {"LIVES_IN", "Person", "City"},
                           {"LOCATED_IN", "City", "Country"}, {"IN_GENRE", "Movie", "Genre"},
                           {"REVIEWED", "Person", "Review"},  {"WON", "Person", "Award"},
                           {"WROTE", "Author", "Book"},       {"PUBLISHED", "Publisher", "Book"},
                           {"PART_OF", "Episode", "Series"},  {"PLAYS", "Person", "Character"}};
  for (auto& r : rels) schema.insert_relationship(r[0], r[1], r[2], PropertySet{"since", "role"});
  return schema;
}

inline std::vector<CypherQuery> build_trees(const std::vector<std::string>& corpus) {
  std::vector<CypherQuery> trees;
  for (const auto& q : corpus) {
    auto parsed = parse_with_detail(q);
    // A query that fails to parse is dropped without notice, which leaves trees shorter than
    // corpus; run_semantic checks for this.
    if (auto* tree = std::get_if<CypherQuery>(&parsed)) trees.push_back(std::move(*tree));
  }
  return trees;
}

inline void report(benchmark::State& state, const std::vector<std::string>& corpus) {
  std::size_t bytes = 0;
  for (const auto& q : corpus) bytes += q.size();
  // Items are queries: for example, 100 iterations over a corpus of 50 queries report 5000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

inline void run_validate(benchmark::State& state, const Schema& schema,
                         const std::vector<std::string>& corpus) {
  // Built once outside the timed loop, so setting up the schema is not part of the measured time.
  const Tessary tessary(schema);
  for (auto _ : state) {
    for (const auto& q : corpus) benchmark::DoNotOptimize(tessary.validate(q));
  }
  report(state, corpus);
}

inline void run_parse(benchmark::State& state, const std::vector<std::string>& corpus) {
  for (auto _ : state) {
    for (const auto& q : corpus) benchmark::DoNotOptimize(parse_with_detail(q));
  }
  report(state, corpus);
}

// What validate does after a successful parse: the semantic pass and the automatic fix.
inline void run_semantic(benchmark::State& state, const Schema& schema,
                         const std::vector<std::string>& corpus) {
  // Parsed before the timed loop, so only the semantic pass and the fix are measured.
  const std::vector<CypherQuery> trees = build_trees(corpus);
  // With a query missing, trees[i] would no longer match corpus[i] when the fix is computed.
  if (trees.size() != corpus.size()) state.SkipWithError("a query of the corpus does not parse");
  const SchemaCandidates candidates(schema);  // made once per schema, as Tessary does
  for (auto _ : state) {
    for (std::size_t i = 0; i < trees.size(); ++i) {
      // Made for each query inside the timed loop, so building a validator is part of the measured
      // cost.
      SemanticValidator validator(schema, candidates);
      validator.validate_regular_query(trees[i].query);
      benchmark::DoNotOptimize(
          compute_fixed_query(corpus[i], validator.diagnostics, validator.suggestion_sites));
      benchmark::DoNotOptimize(validator.diagnostics.data());
    }
  }
  report(state, corpus);
}

}  // namespace tessary::bench
