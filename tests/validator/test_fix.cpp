// The automatic fix: each suggestion rewrites the names its findings are about and nothing else;
// the fix is all or nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "validator/fix.hpp"
#include "validator/validator.hpp"

namespace tessary {
namespace {

// ---------------------------------------------------------------------------------------------
// The fix on its own, with findings made by hand

ValidationDiagnostic error_with(DiagnosticCode code, const char* original,
                                const char* replacement) {
  // An error of the given code whose suggestion turns original into replacement; the message and
  // description are short fillers.
  return ValidationDiagnostic{
      code, Severity::Error, "e", Suggestion{original, replacement, "d"}, {}};
}

// An error with no suggestion: one such finding leaves the whole query without a fix.
ValidationDiagnostic error_without() {
  return ValidationDiagnostic{DiagnosticCode::UnboundVariable, Severity::Error, "e", {}, {}};
}

// A warning, which carries no suggestion and does not count against the fix.
ValidationDiagnostic warning() {
  return ValidationDiagnostic{DiagnosticCode::UnlabeledFullScan, Severity::Warning, "w", {}, {}};
}

// Label suggestions below carry the leading colon (:Persn -> :Person) while key suggestions are
// bare (nme -> name).
constexpr DiagnosticCode kLabel = DiagnosticCode::UnknownNodeLabel;
constexpr DiagnosticCode kKey = DiagnosticCode::UnknownNodePropertyOnVar;

// No fix at all: with no findings, with only warnings, and when one error (the unbound m) has no
// suggestion even though the other error has a site. Each site is {index of its finding, byte
// offset of the name in the query}.
TEST(ComputeFixedQuery, AbsentWithoutErrorsOrWhenAnErrorLacksASuggestion) {
  EXPECT_EQ(compute_fixed_query("MATCH (n) RETURN n", {}, {}), std::nullopt);
  EXPECT_EQ(compute_fixed_query("MATCH (n) RETURN n", {warning()}, {}), std::nullopt);
  EXPECT_EQ(
      compute_fixed_query("MATCH (n:Persn) RETURN m",
                          {error_with(kLabel, ":Persn", ":Person"), error_without()}, {{0, 9}}),
      std::nullopt);
}

// The warning sits at index 0, so the label error and its site use index 1; the result is the
// rewritten text, not nullopt.
TEST(ComputeFixedQuery, WarningsDoNotBlockTheFix) {
  EXPECT_EQ(compute_fixed_query("MATCH (n:Persn) RETURN n",
                                {warning(), error_with(kLabel, ":Persn", ":Person")}, {{1, 9}}),
            "MATCH (n:Person) RETURN n");
}

TEST(ComputeFixedQuery, RewritesTheSitesOnly) {
  // Offsets:          0         1         2         3
  //                   0123456789012345678901234567890123456
  const char* query = "MATCH (n:Persn) RETURN n.nme, nme, 'nme'";
  // Offset 9 is the P of Persn, past the colon, and offset 25 the nme after n.; the result keeps
  // one colon, so only the bare name at a site is replaced. The bare nme at 30 and the quoted
  // 'nme' have no site and stay.
  EXPECT_EQ(compute_fixed_query(
                query, {error_with(kKey, "nme", "name"), error_with(kLabel, ":Persn", ":Person")},
                {{0, 25}, {1, 9}}),
            "MATCH (n:Person) RETURN n.name, nme, 'nme'");
  // Errors whose suggestions are alike still rewrite only their own sites.
  EXPECT_EQ(compute_fixed_query("RETURN a.k, b.k, c.k",
                                {error_with(kKey, "k", "p"), error_with(kKey, "k", "p")},
                                {{0, 9}, {1, 19}}),
            "RETURN a.p, b.k, c.p");
}

// Sites come as {0,14}, {1,9}, {2,9}: offset 14 gets p, and offset 9 is claimed first by finding
// 1, so q is written there and finding 2's r is dropped.
TEST(ComputeFixedQuery, ANameWithSeveralFindingsTakesTheFirstReplacement) {
  // A key checked against two labels, each suggesting its own property.
  EXPECT_EQ(compute_fixed_query("RETURN a.k, b.k",
                                {error_with(kKey, "k", "p"), error_with(kKey, "k", "q"),
                                 error_with(kKey, "k", "r")},
                                {{0, 14}, {1, 9}, {2, 9}}),
            "RETURN a.q, b.p");
}

// Sites found in any order are rewritten in the order of the text, the first finding of each
// site winning, for few sites and for many.
TEST(ComputeFixedQuery, SitesFoundOutOfOrderAreRewrittenInTextOrder) {
  // Odd and even counts, small and large, so the ordering is tried at several sizes.
  for (std::size_t count : {2u, 3u, 16u, 17u, 40u}) {
    std::string query = "RETURN ";
    std::string fixed = "RETURN ";
    std::vector<std::uint32_t> offsets;
    std::vector<std::string> replacements;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string number = std::to_string(i);
      const std::string item = (i ? ", v" : "v") + number + ".";
      query += item;
      fixed += item;
      // Offset of the k about to be appended: for three sites the query is RETURN v0.k, v1.k, v2.k
      // with k at 10, 16 and 22, and the expected text has p0, p1 and p2 there.
      offsets.push_back(static_cast<std::uint32_t>(query.size()));
      query += "k";
      replacements.push_back("p" + number);
      fixed += replacements.back();
    }
    std::vector<ValidationDiagnostic> diagnostics;
    std::vector<SuggestionSite> sites;
    // Every other site first, from the last one back, then the rest; then a second finding
    // for every site, found later, whose replacement must lose.
    for (std::size_t pass = 0; pass < 2; ++pass) {
      // Counts i down from count - 1 to 0; testing i-- > 0 before the body keeps the unsigned
      // index from wrapping below zero.
      for (std::size_t i = count; i-- > 0;) {
        // Pass 0 takes even i and pass 1 odd i; for count 3 the sites come as 2, 0, 1.
        if (i % 2 != pass) continue;
        // The site's index is taken before the push, so it is the position of the finding pushed
        // next and the two stay paired.
        sites.push_back(SuggestionSite{diagnostics.size(), offsets[i]});
        diagnostics.push_back(error_with(kKey, "k", replacements[i].c_str()));
      }
    }
    // A later finding for every offset proposing zz; the earlier finding of each offset must win,
    // so no zz may appear in the result.
    for (std::size_t i = 0; i < count; ++i) {
      sites.push_back(SuggestionSite{diagnostics.size(), offsets[i]});
      diagnostics.push_back(error_with(kKey, "k", "zz"));
    }
    // The count in the message tells which size failed.
    EXPECT_EQ(compute_fixed_query(query, diagnostics, sites), fixed) << count << " sites";
  }
}

// Offset 7 points at a, not at k, and offset 99 lies past the end of the 10-byte text; neither
// site shows the original name, so nothing is rewritten, yet a fix is still returned, equal to the
// input.
TEST(ComputeFixedQuery, ASiteThatDoesNotShowItsNameIsLeftAlone) {
  EXPECT_EQ(compute_fixed_query("RETURN a.k", {error_with(kKey, "k", "p")}, {{0, 7}}),
            "RETURN a.k");
  EXPECT_EQ(compute_fixed_query("RETURN a.k", {error_with(kKey, "k", "p")}, {{0, 99}}),
            "RETURN a.k");
}

// ---------------------------------------------------------------------------------------------
// The fix of validated queries, by the kind of text that shares a misspelt name
//
// Schema: Person {name, age}, Movie {title}; ACTED_IN: Person -> Movie {role}.

const Tessary& validator() {
  // One Tessary for all cases, built on first use from the schema returned by an immediately
  // called lambda; the function-local static keeps it for the rest of the run.
  static const Tessary instance([] {
    Schema schema;
    schema.insert_node("Person", PropertySet{"name", "age"});
    schema.insert_node("Movie", PropertySet{"title"});
    schema.insert_relationship("ACTED_IN", "Person", "Movie", PropertySet{"role"});
    return schema;
  }());
  return instance;
}

// kind names the sort of text that shares a misspelt name; fixed is nullopt when no fix is
// expected.
struct FixCase {
  const char* kind;
  const char* query;
  std::optional<std::string> fixed;
};

// Lets gtest print a failing parameter by its kind instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const FixCase& c) { return os << c.kind; }

class FixedQuery : public ::testing::TestWithParam<FixCase> {};

// Runs the full validation and compares only its fix, printing the query on failure.
TEST_P(FixedQuery, RewritesOnlyTheNamesTheFindingsAreAbout) {
  const FixCase& c = GetParam();
  const ValidationResult r = validator().validate(c.query);
  EXPECT_EQ(r.fixed_query, c.fixed) << c.query;
}

// In each case only the text the findings point at changes: a variable, alias, function,
// parameter, literal map key, string or comment spelt like the bad name keeps its spelling. Quoted
// names follow their site: `nme`.`nme` becomes `nme`.name and :`Persn` loses its backticks. Persnx
// is rewritten by its own finding, and n.nme stays because no finding is made for a key on a node
// whose label is unknown. The last case's unbound m has no suggestion, so nothing is fixed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FixedQuery,
    ::testing::Values(
        FixCase{"node variables",
                "MATCH (nme:Person)-[:ACTED_IN]->(name:Movie) RETURN nme.nme, name.title",
                "MATCH (nme:Person)-[:ACTED_IN]->(name:Movie) RETURN nme.name, name.title"},
        FixCase{"relationship variable",
                "MATCH (a:Person)-[rol:ACTED_IN {rol: 'x'}]->(m:Movie) RETURN rol.rol",
                "MATCH (a:Person)-[rol:ACTED_IN {role: 'x'}]->(m:Movie) RETURN rol.role"},
        FixCase{"alias", "MATCH (n:Person) WITH n.nme AS nme WHERE nme > 1 RETURN nme",
                "MATCH (n:Person) WITH n.name AS nme WHERE nme > 1 RETURN nme"},
        FixCase{"literal map key", "MATCH (n:Person) RETURN n.nme, {nme: 1} AS m",
                "MATCH (n:Person) RETURN n.name, {nme: 1} AS m"},
        FixCase{"function name", "MATCH (n:Person) RETURN n.nme, nme(1), nme.x(2)",
                "MATCH (n:Person) RETURN n.name, nme(1), nme.x(2)"},
        FixCase{"parameter", "MATCH (n:Person {nme: $nme}) RETURN n",
                "MATCH (n:Person {name: $nme}) RETURN n"},
        FixCase{"strings", "MATCH (n:Person {nme: 'nme'}) RETURN n.nme = \"nme\"",
                "MATCH (n:Person {name: 'nme'}) RETURN n.name = \"nme\""},
        FixCase{"comments", "MATCH (n:Person) // n.nme\nRETURN n.nme /* :Persn nme */",
                "MATCH (n:Person) // n.nme\nRETURN n.name /* :Persn nme */"},
        FixCase{"label as a variable", "MATCH (Persn:Persn) RETURN Persn",
                "MATCH (Persn:Person) RETURN Persn"},
        FixCase{"label as a variable after a map key's colon",
                "WITH 1 AS Persn MATCH (n:Persn) RETURN {k:Persn}",
                "WITH 1 AS Persn MATCH (n:Person) RETURN {k:Persn}"},
        FixCase{"the same misspelt key twice", "MATCH (n:Person) WHERE n.nme = 'x' RETURN n.nme",
                "MATCH (n:Person) WHERE n.name = 'x' RETURN n.name"},
        FixCase{"the same misspelt key in a map, SET and RETURN",
                "MATCH (n:Person {nme: 1}) SET n.nme = 2 RETURN n.nme",
                "MATCH (n:Person {name: 1}) SET n.name = 2 RETURN n.name"},
        FixCase{"a map key written twice", "MATCH (n:Person {nme: 1, nme: 2}) RETURN n",
                "MATCH (n:Person {name: 1, name: 2}) RETURN n"},
        FixCase{"label and property in one query",
                "MATCH (n:Persn)-[:ACTED_IM]->(m:Movie {titel: 'x'}) RETURN m.titel",
                "MATCH (n:Person)-[:ACTED_IN]->(m:Movie {title: 'x'}) RETURN m.title"},
        FixCase{"label and type apart from their colons",
                "MATCH (n: Persn)-[:/* t */ACTED_IM]->(m:Movie) RETURN n",
                "MATCH (n: Person)-[:/* t */ACTED_IN]->(m:Movie) RETURN n"},
        FixCase{"type alternative without its colon",
                "MATCH (a:Person)-[:ACTED_IN|ACTS_IN]->(b:Movie) RETURN a",
                "MATCH (a:Person)-[:ACTED_IN|ACTED_IN]->(b:Movie) RETURN a"},
        FixCase{"quoted key and quoted variable of the same name",
                "MATCH (n:Person) WITH n AS `nme` RETURN `nme`.`nme`",
                "MATCH (n:Person) WITH n AS `nme` RETURN `nme`.name"},
        FixCase{"quoted label", "MATCH (n:`Persn`) RETURN n", "MATCH (n:Person) RETURN n"},
        FixCase{"labels in SET and REMOVE",
                "MATCH (n:Person) SET n:Persn REMOVE n:Persn, n.nme RETURN n",
                "MATCH (n:Person) SET n:Person REMOVE n:Person, n.name RETURN n"},
        FixCase{"every key of a SET chain", "MATCH (n:Person) SET n.nme.agee = 1 RETURN n",
                "MATCH (n:Person) SET n.name.age = 1 RETURN n"},
        FixCase{"a pattern inside EXISTS",
                "MATCH (a:Person) WHERE EXISTS { (a)-[:ACTED_IM]->(:Movie) } RETURN a",
                "MATCH (a:Person) WHERE EXISTS { (a)-[:ACTED_IN]->(:Movie) } RETURN a"},
        FixCase{"a name inside a longer one", "MATCH (n:Persn), (m:Persnx) RETURN n.nme, m",
                "MATCH (n:Person), (m:Person) RETURN n.nme, m"},
        FixCase{"an error without suggestion", "MATCH (n:Person) RETURN n.nme, m", std::nullopt}));

}  // namespace
}  // namespace tessary
