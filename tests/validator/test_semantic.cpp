// The semantic pass end to end: query text in, findings (code, whole message, suggestion) and
// the automatic fix out, against one small schema:
//   Person {name, age}, Movie {title}, `Movie Star` {rank}; ACTED_IN: Person -> Movie {role}.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "recognizer/recognizer.hpp"
#include "validation_cases.hpp"
#include "validator/validator.hpp"

namespace tessary {
namespace {

// Person and Movie as in the fix tests, plus a label with a space, which messages and fixes must
// show in backticks.
Schema fixture_schema() {
  Schema schema;
  schema.insert_node("Person", PropertySet{"name", "age"});
  schema.insert_node("Movie", PropertySet{"title"});
  schema.insert_node("Movie Star", PropertySet{"rank"});
  schema.insert_relationship("ACTED_IN", "Person", "Movie", PropertySet{"role"});
  return schema;
}

// Built once and shared by every test in this file; validate is called on the const instance.
const Tessary& validator() {
  static const Tessary instance(fixture_schema());
  return instance;
}

using Case = ValidationCase;

// Findings within single clauses. Each expected line is the code, the message and, with a
// suggestion, [original -> replacement]; the fix is nullopt when some error lacks a bracket or no
// error is found. A key missing from :Person is reported on :Person:Movie though :Movie has it;
// parameters in maps raise nothing; an undirected relationship checks neither end; Film gets E201
// with no suggestion yet still appears in E401's label list; a WHERE clause silences W201, and a
// bound (a) written bare in a later MATCH does not; three disconnected parts give one W101.
const Case kPatterns[] = {
    {"MATCH (n:Persn) RETURN n",
     {"E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]"},
     "MATCH (n:Person) RETURN n"},
    {"MATCH (n:Person {nme: 'x'}) RETURN n",
     {"E301 Unknown property 'nme' for node label :Person, did you mean .name? [nme -> name]"},
     "MATCH (n:Person {name: 'x'}) RETURN n"},
    {"MATCH (n:Person:Movie {title: 'x'}) RETURN n",
     {"E301 Unknown property 'title' for node label :Person"},
     std::nullopt},
    {"MATCH (n:Person {name: $p}) RETURN n", {}, std::nullopt},
    {"MATCH (n:Person $props) RETURN n", {}, std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN]->(b:Person) RETURN a",
     {"E401 Relationship :ACTED_IN expects target label :Movie, but node has label(s): Person"},
     std::nullopt},
    {"MATCH (a:Movie)<-[:ACTED_IN]-(b:Movie) RETURN a",
     {"E401 Relationship :ACTED_IN expects source label :Person, but node has label(s): Movie"},
     std::nullopt},
    {"MATCH (a:Movie)-[:ACTED_IN]-(b:Movie) RETURN a", {}, std::nullopt},
    {"MATCH (a:Person) MATCH (a)-[:ACTED_IN]->(b:Person) RETURN a",
     {"E401 Relationship :ACTED_IN expects target label :Movie, but node has label(s): Person",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN]->(b:Film) RETURN a",
     {"E201 Unknown node label: :Film"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN]->(b:Film:Person) RETURN a",
     {"E401 Relationship :ACTED_IN expects target label :Movie, but node has label(s): Film, "
      "Person",
      "E201 Unknown node label: :Film"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTS_IN|ACTED_IN]->(b:Movie) RETURN a",
     {"E211 Unknown relationship type: :ACTS_IN, did you mean :ACTED_IN? [:ACTS_IN -> :ACTED_IN]"},
     "MATCH (a:Person)-[:ACTED_IN|ACTED_IN]->(b:Movie) RETURN a"},
    {"MATCH (a:Person)-[r:ACTED_IN {rol: 'x'}]->(m:Movie) RETURN r",
     {"E302 Unknown property 'rol' for relationship type :ACTED_IN, did you mean .role? [rol -> "
      "role]"},
     "MATCH (a:Person)-[r:ACTED_IN {role: 'x'}]->(m:Movie) RETURN r"},
    {"MATCH (n) RETURN n",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (n) WHERE n.name = 'x' RETURN n", {}, std::nullopt},
    {"MATCH (a:Person)-[*]->(b:Person) RETURN a",
     {"W202 Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
      "unbounded traversal"},
     std::nullopt},
    {"MATCH (a:Person)-[*2..]->(b:Person) RETURN a",
     {"W202 Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
      "unbounded traversal"},
     std::nullopt},
    {"MATCH (a:Person)-[*1..3]->(b:Person) RETURN a", {}, std::nullopt},
    {"MATCH (a:Person), (b:Movie) RETURN a, b",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them"},
     std::nullopt},
    {"MATCH (a), (b), (c) RETURN a",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN]->(m), (m)<-[:ACTED_IN]-(b) RETURN a",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (n:Person) WHERE count(n) > 1 RETURN n",
     {"E602 Aggregate function not allowed in MATCH WHERE context; aggregates are only valid in "
      "RETURN, WITH, or ORDER BY"},
     std::nullopt},
    {"MATCH (n:Person) SET n.age = max(n.age)",
     {"E602 Aggregate function not allowed in SET context; aggregates are only valid in RETURN, "
      "WITH, or ORDER BY"},
     std::nullopt},
    {"MATCH (n:Person) DELETE collect(n)",
     {"E602 Aggregate function not allowed in DELETE context; aggregates are only valid in RETURN, "
      "WITH, or ORDER BY"},
     std::nullopt},
    {"MATCH (n:Person) SET n:Persn",
     {"E202 Unknown node label in SET: :Persn, did you mean :Person? [:Persn -> :Person]"},
     "MATCH (n:Person) SET n:Person"},
    {"MATCH (n:Person) REMOVE n:Persn",
     {"E203 Unknown node label in REMOVE: :Persn, did you mean :Person? [:Persn -> :Person]"},
     "MATCH (n:Person) REMOVE n:Person"},
    {"MATCH (n:Person) FOREACH (x IN [1, 2] | SET n.age = x) RETURN x",
     {"E501 Variable 'x' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) SET n.nme = 1",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) SET n.name = 1"},
    {"MATCH (n:Person) SET m.name = 1", {}, std::nullopt},
    {"MATCH (x:Persn {nme: 1})-[:ACTD_IN {rol: 2}]->(y:Movie) WHERE count(*) > 0 AND q.name = 1 "
     "RETURN x",
     {"E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]",
      "E211 Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN? [:ACTD_IN -> :ACTED_IN]",
      "E602 Aggregate function not allowed in MATCH WHERE context; aggregates are only valid in "
      "RETURN, WITH, or ORDER BY",
      "E501 Variable 'q' is not bound in this scope"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN]->(b:Person), (c) RETURN a",
     {"E401 Relationship :ACTED_IN expects target label :Movie, but node has label(s): Person",
      "W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
};

const Case kScopes[] = {
    {"MATCH (a:Person) MATCH (a:Employee) RETURN a.nme",
     {"E201 Unknown node label: :Employee",
      "E303 Unknown property 'nme' on variable 'a' with label :Person, did you mean .name? [nme -> "
      "name]"},
     std::nullopt},
    {"MATCH (n:Person) UNWIND [1] AS n RETURN n.nme", {}, std::nullopt},
    {"MATCH (a) WHERE b.name = 'x' MATCH (b:Person) RETURN a", {}, std::nullopt},
    {"MATCH (n:Person) WITH n.name AS name RETURN n",
     {"E501 Variable 'n' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) WITH n AS m RETURN m.nme",
     {"E303 Unknown property 'nme' on variable 'm' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) WITH n AS m RETURN m.name"},
    {"MATCH (n:Person) WITH * RETURN n.nme",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) WITH * RETURN n.name"},
    {"MATCH (a:Person), (b:Movie) WITH a AS x, b AS x RETURN x.title, x.name",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them",
      "E502 Duplicate projection name 'x' in RETURN/WITH",
      "E303 Unknown property 'name' on variable 'x' with label :Movie"},
     std::nullopt},
    {"MATCH (n) WITH n.name AS name ORDER BY name RETURN name",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (a) RETURN a UNION MATCH (b) RETURN a",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph",
      "E501 Variable 'a' is not bound in this scope"},
     std::nullopt},
    {"MATCH (u:Person) RETURN u.name AS nm, u.age AS nm",
     {"E502 Duplicate projection name 'nm' in RETURN/WITH"},
     std::nullopt},
    {"MATCH (u:Person) RETURN u, u, u",
     {"E502 Duplicate projection name 'u' in RETURN/WITH",
      "E502 Duplicate projection name 'u' in RETURN/WITH"},
     std::nullopt},
};

// ORDER BY after RETURN sees both the aliases and the variables from before the projection. An
// alias hides a variable of the same name: with b AS a and a AS b, a.titl is checked against
// :Movie and b.nme against :Person, and u.name AS u makes u.nme a value access that goes
// unchecked. With a duplicate b, ORDER BY sees the later, plain b of :Movie, so nme there has no
// suggestion and there is no fix. Aggregate aliases, SKIP and LIMIT raise nothing.
const Case kOrderByAliases[] = {
    {"MATCH (a:Person), (b:Movie) RETURN a AS b, b ORDER BY b.titl, b.nme",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them",
      "E502 Duplicate projection name 'b' in RETURN/WITH",
      "E303 Unknown property 'titl' on variable 'b' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E303 Unknown property 'nme' on variable 'b' with label :Movie"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN]->(b:Movie) RETURN b AS a, a AS b ORDER BY a.titl, b.nme",
     {"E303 Unknown property 'titl' on variable 'a' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E303 Unknown property 'nme' on variable 'b' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (a:Person)-[:ACTED_IN]->(b:Movie) RETURN b AS a, a AS b ORDER BY a.title, b.name"},
    {"MATCH (u:Person)-[r:ACTED_IN]->(m:Movie) RETURN u, count(r) AS n ORDER BY n DESC",
     {},
     std::nullopt},
    {"MATCH (u:Person) RETURN u.name AS nm ORDER BY nm, u.nme",
     {"E303 Unknown property 'nme' on variable 'u' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (u:Person) RETURN u.name AS nm ORDER BY nm, u.name"},
    {"MATCH (u:Person) RETURN u AS p ORDER BY p.nme",
     {"E303 Unknown property 'nme' on variable 'p' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (u:Person) RETURN u AS p ORDER BY p.name"},
    {"MATCH (u:Person) RETURN u.name AS u ORDER BY u.nme", {}, std::nullopt},
    {"MATCH (u:Person) RETURN u.name AS nm ORDER BY nm SKIP 1 LIMIT 2", {}, std::nullopt},
};

// CALL { ... } exports only what its body returns: c and t are visible after it while m is not,
// and a body ending in CREATE exports nothing. A returned node keeps its labels outside (m.nme is
// checked against :Movie), and RETURN * exports them too, which here allows a fix. Each MATCH,
// inner or outer, counts on its own for W201. WITH n brings the outer n into the body and RETURN m
// AS n then replaces it, so after the CALL n.title passes and n.name is reported for :Movie.
const Case kCallSubquery[] = {
    {"MATCH (n:Person) CALL { MATCH (m:Movie) RETURN count(m) AS c } RETURN n, c",
     {},
     std::nullopt},
    {"MATCH (n:Person) CALL { MATCH (m:Movie) RETURN m.title AS t } RETURN n, t, m",
     {"E501 Variable 'm' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n) CALL { MATCH (m) RETURN m } RETURN m, n",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (n:Person) CALL { WITH 1 AS x MATCH (m:Movie) RETURN count(m) AS c } RETURN n, c",
     {},
     std::nullopt},
    {"MATCH (n:Person) CALL { MATCH (m:Movie) RETURN m } RETURN m.nme, n.nme",
     {"E303 Unknown property 'nme' on variable 'm' with label :Movie",
      "E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     std::nullopt},
    {"MATCH (n:Person) CALL { MATCH (m:Movie) RETURN * } RETURN m.titl, n.nme",
     {"E303 Unknown property 'titl' on variable 'm' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) CALL { MATCH (m:Movie) RETURN * } RETURN m.title, n.name"},
    {"MATCH (n:Person) CALL { MATCH (m:Movie) CREATE (m)-[:ACTED_IN]->(q) } RETURN n, m",
     {"E501 Variable 'm' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) CALL { WITH n MATCH (n)-[:ACTED_IN]->(m:Movie) RETURN m AS n } RETURN "
     "n.title, n.name",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph",
      "E303 Unknown property 'name' on variable 'n' with label :Movie"},
     std::nullopt},
};

// Bodies nested in bodies: each leaves the scope around it as it found it, also when it sits
// inside another body, and a CALL { ... RETURN * } keeps what its body bound.
const Case kNestedBodies[] = {
    {"MATCH (a:Person) CALL { MATCH (a:Movie) RETURN * } RETURN a.titl",
     {"E303 Unknown property 'titl' on variable 'a' with label :Person",
      "E303 Unknown property 'titl' on variable 'a' with label :Movie, did you mean .title? [titl "
      "-> title]"},
     std::nullopt},
    {"MATCH (b:Person) RETURN COUNT { MATCH (a:Person) CALL { MATCH (a:Movie) RETURN * } RETURN "
     "a.titl } AS c, a",
     {"E303 Unknown property 'titl' on variable 'a' with label :Person",
      "E303 Unknown property 'titl' on variable 'a' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E501 Variable 'a' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) RETURN COUNT { CALL { WITH 1 AS x RETURN * } RETURN n.nme, x } AS c, x",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]",
      "E501 Variable 'x' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) RETURN COUNT { MATCH (m:Movie) RETURN m.titl AS t UNION MATCH (k:Person) "
     "RETURN n.nme AS t } AS c, m",
     {"E303 Unknown property 'titl' on variable 'm' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E501 Variable 'n' is not bound in this scope",
      "E501 Variable 'm' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) RETURN n AS m ORDER BY m.nme, [(m)-->(x:Movie) | x.titl]",
     {"E303 Unknown property 'nme' on variable 'm' with label :Person, did you mean .name? [nme -> "
      "name]",
      "E303 Unknown property 'titl' on variable 'x' with label :Movie, did you mean .title? [titl "
      "-> title]"},
     "MATCH (n:Person) RETURN n AS m ORDER BY m.name, [(m)-->(x:Movie) | x.title]"},
    {"MATCH (n:Person) RETURN [x IN [1] | COUNT { MATCH (x:Movie) RETURN x.titl }] AS c, x",
     {"E303 Unknown property 'titl' on variable 'x' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E501 Variable 'x' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) WITH n, [(n:Movie)-->() | n.titl] AS l RETURN n.titl",
     {"E303 Unknown property 'titl' on variable 'n' with label :Person",
      "E303 Unknown property 'titl' on variable 'n' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E303 Unknown property 'titl' on variable 'n' with label :Person"},
     std::nullopt},
    {"MATCH (n:Person) WHERE EXISTS { (n:Movie)-->(m) } RETURN n.titl, m",
     {"E303 Unknown property 'titl' on variable 'n' with label :Person",
      "E501 Variable 'm' is not bound in this scope"},
     std::nullopt},
};

// Backticks only quote: `Movie Star`, `ACTED_IN` and `Movie` match the schema names, and a quoted
// key `rank` is valid next to the misspelt rnk. Messages show a name from the query as it was
// written (:`ACTED_IN`, `Person`, :`Persn`), while schema names get backticks only where needed
// (:Movie, .rank, :`Movie Star`). A replacement that needs no backticks is written bare, so
// :`Persn` becomes :Person in the fix.
const Case kBacktickNames[] = {
    {"MATCH (n:`Movie Star`) RETURN n", {}, std::nullopt},
    {"MATCH (n:`Movie Sta`) RETURN n",
     {"E201 Unknown node label: :`Movie Sta`, did you mean :`Movie Star`? [:`Movie Sta` -> :`Movie "
      "Star`]"},
     "MATCH (n:`Movie Star`) RETURN n"},
    {"MATCH (n:`Movie Star` {`rank`: 1, rnk: 2}) RETURN n",
     {"E301 Unknown property 'rnk' for node label :`Movie Star`, did you mean .rank? [rnk -> "
      "rank]"},
     "MATCH (n:`Movie Star` {`rank`: 1, rank: 2}) RETURN n"},
    {"MATCH (a:Person)-[:`ACTED_IN`]->(b:`Movie`) RETURN a", {}, std::nullopt},
    {"MATCH (a:Person)-[:`ACTED_IN`]->(b:`Person`) RETURN a",
     {"E401 Relationship :`ACTED_IN` expects target label :Movie, but node has label(s): `Person`"},
     std::nullopt},
    {"MATCH (n:Person) SET n:`Persn`",
     {"E202 Unknown node label in SET: :`Persn`, did you mean :Person? [:`Persn` -> :Person]"},
     "MATCH (n:Person) SET n:Person"},
};

// ON MATCH SET and ON CREATE SET are checked like SET, with m's label taken from the MERGE
// pattern; count(n) in ON CREATE SET gives E602, which has no suggestion and so blocks the fix. A
// key in the MERGE pattern's map is E301, a key in its actions E303. In the second case the ON
// MATCH finding is listed before the ON CREATE one, though ON CREATE comes first in the text; with
// all three suggested, every site is fixed.
const Case kMergeActions[] = {
    {"MATCH (n:Person) MERGE (m:Movie {title: 'x'}) ON MATCH SET m.titl = 1 ON CREATE SET m:Movi, "
     "m.title = count(n) RETURN n",
     {"E303 Unknown property 'titl' on variable 'm' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E202 Unknown node label in SET: :Movi, did you mean :Movie? [:Movi -> :Movie]",
      "E602 Aggregate function not allowed in SET context; aggregates are only valid in RETURN, "
      "WITH, or ORDER BY"},
     std::nullopt},
    {"MERGE (m:Movie {titl: 'x'}) ON CREATE SET m.ttle = 1 ON MATCH SET m.tile = 2",
     {"E301 Unknown property 'titl' for node label :Movie, did you mean .title? [titl -> title]",
      "E303 Unknown property 'tile' on variable 'm' with label :Movie, did you mean .title? [tile "
      "-> title]",
      "E303 Unknown property 'ttle' on variable 'm' with label :Movie, did you mean .title? [ttle "
      "-> title]"},
     "MERGE (m:Movie {title: 'x'}) ON CREATE SET m.title = 1 ON MATCH SET m.title = 2"},
};

// Findings, suggestions and fixes together. A suggested label does not make the node's keys
// checkable: after :Persn, n.nme raises nothing and stays as written in the fix. Each occurrence
// of a bad label is its own finding, and Persnx and Persn are both suggested :Person. Even the
// one-letter key x gets a suggestion, .age. The value 'nme' is left alone while the key nme is
// fixed; a procedure CALL with YIELD raises nothing.
const Case kPipeline[] = {
    {"MATCH (n:Person) WHERE n.age > 1 RETURN n.nme, m",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]",
      "E501 Variable 'm' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Persn) RETURN n.nme",
     {"E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]"},
     "MATCH (n:Person) RETURN n.nme"},
    {"MATCH (n:Persn)-[:ACTED_IN]->(m:Persn) RETURN n",
     {"E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]",
      "E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]"},
     "MATCH (n:Person)-[:ACTED_IN]->(m:Person) RETURN n"},
    {"MATCH (box:Person {x: 1}) RETURN box",
     {"E301 Unknown property 'x' for node label :Person, did you mean .age? [x -> age]"},
     "MATCH (box:Person {age: 1}) RETURN box"},
    {"MATCH (n:Person {nme: 'nme'}) RETURN n",
     {"E301 Unknown property 'nme' for node label :Person, did you mean .name? [nme -> name]"},
     "MATCH (n:Person {name: 'nme'}) RETURN n"},
    {"CALL my.labels() YIELD label", {}, std::nullopt},
    {"MATCH (a:Persnx), (b:Persn) RETURN a",
     {"E201 Unknown node label: :Persnx, did you mean :Person? [:Persnx -> :Person]",
      "E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]",
      "W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them"},
     "MATCH (a:Person), (b:Person) RETURN a"},
};

// Clause by clause. A FOREACH variable is visible only inside its body and does not hide the outer
// n's label (n.nme is reported for :Person); an aggregate in its list expression gives no E602.
// WITH drops unprojected variables before its ORDER BY, while after RETURN they stay; SKIP sees
// the node n where ORDER BY sees the alias n. An aggregate in WITH's WHERE is allowed. SET checks
// every key of a chain but not the maps of += and =. A relationship reused without a type keeps
// r's type for its keys; a path variable and an untyped r raise nothing.
const Case kClauses[] = {
    {"MATCH (n:Person) FOREACH (n IN [1] | SET n.nme = 1)",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) FOREACH (n IN [1] | SET n.name = 1)"},
    {"MATCH (n:Person) FOREACH (x IN [1] | FOREACH (y IN [x] | SET n.age = y + x)) RETURN y",
     {"E501 Variable 'y' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) FOREACH (x IN [count(n)] | CREATE (m:Movi {x: x})) RETURN m",
     {"E201 Unknown node label: :Movi, did you mean :Movie? [:Movi -> :Movie]",
      "E501 Variable 'm' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) WITH n.name AS nm ORDER BY n.name RETURN nm",
     {"E501 Variable 'n' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) WITH n WHERE count(n) > 1 RETURN n", {}, std::nullopt},
    {"MATCH (n:Person) WITH n SKIP 'a' LIMIT 1.5 RETURN n",
     {"E611 SKIP expression must be an integer, got a string literal",
      "E614 LIMIT expression must be an integer, got a float literal"},
     std::nullopt},
    {"MATCH (a:Person) WITH a MATCH (b:Movie) WITH a, b RETURN a.nme, b.titl, c",
     {"E303 Unknown property 'nme' on variable 'a' with label :Person, did you mean .name? [nme -> "
      "name]",
      "E303 Unknown property 'titl' on variable 'b' with label :Movie, did you mean .title? [titl "
      "-> title]",
      "E501 Variable 'c' is not bound in this scope"},
     std::nullopt},
    {"MATCH (n:Person) RETURN * ORDER BY n.nme",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) RETURN * ORDER BY n.name"},
    {"MATCH (n:Person) RETURN n.name AS n ORDER BY n.x SKIP n.nme",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) RETURN n.name AS n ORDER BY n.x SKIP n.name"},
    {"MATCH (n:Person) RETURN n AS m, n.name AS m ORDER BY m.nme",
     {"E502 Duplicate projection name 'm' in RETURN/WITH"},
     std::nullopt},
    {"MATCH (a:Person)-[:ACTED_IN|KNOWS]->(b:Person) RETURN a",
     {"E401 Relationship :ACTED_IN expects target label :Movie, but node has label(s): Person",
      "E211 Unknown relationship type: :KNOWS"},
     std::nullopt},
    {"MATCH (a:Person)<-[:ACTED_IN]->(b:Person) RETURN a",
     {"E401 Relationship :ACTED_IN expects target label :Movie, but node has label(s): Person"},
     std::nullopt},
    {"MATCH p = (a:Person)-[r]->(b) RETURN p.name, r.x",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (a:Person)-[r:ACTED_IN]->(b:Movie) MATCH (a)-[r]->(b:Person) RETURN r.role, r.nme",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph",
      "E304 Unknown property 'nme' on variable 'r' with relationship type :ACTED_IN, did you mean "
      ".role? [nme -> role]"},
     "MATCH (a:Person)-[r:ACTED_IN]->(b:Movie) MATCH (a)-[r]->(b:Person) RETURN r.role, r.role"},
    {"CREATE (a:Persn {nme: 1})-[:ACTED_IN {rol: 1}]->(b:Movie) RETURN a.age",
     {"E201 Unknown node label: :Persn, did you mean :Person? [:Persn -> :Person]",
      "E302 Unknown property 'rol' for relationship type :ACTED_IN, did you mean .role? [rol -> "
      "role]"},
     "CREATE (a:Person {nme: 1})-[:ACTED_IN {role: 1}]->(b:Movie) RETURN a.age"},
    {"MATCH (n:Person) UNWIND n.nme AS x RETURN x",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "MATCH (n:Person) UNWIND n.name AS x RETURN x"},
    {"UNWIND [1, 2] AS x MATCH (n:Person {age: x}) WHERE n.nme = x RETURN n",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]"},
     "UNWIND [1, 2] AS x MATCH (n:Person {age: x}) WHERE n.name = x RETURN n"},
    {"MATCH (n:Person) REMOVE n.nme, n.age, n:Persn:Person",
     {"E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name? [nme -> "
      "name]",
      "E203 Unknown node label in REMOVE: :Persn, did you mean :Person? [:Persn -> :Person]"},
     "MATCH (n:Person) REMOVE n.name, n.age, n:Person:Person"},
    {"MATCH (n:Person) SET n.name.first.x = 1, n += {age: 1}, n = {nme: 1}",
     {"E303 Unknown property 'first' on variable 'n' with label :Person",
      "E303 Unknown property 'x' on variable 'n' with label :Person, did you mean .age? [x -> "
      "age]"},
     std::nullopt},
    {"MATCH (n:Person) DETACH DELETE n, count(n)",
     {"E602 Aggregate function not allowed in DELETE context; aggregates are only valid in RETURN, "
      "WITH, or ORDER BY"},
     std::nullopt},
    {"MATCH (a:Person) RETURN a UNION MATCH (b:Movie) RETURN b.nme AS a",
     {"E303 Unknown property 'nme' on variable 'b' with label :Movie"},
     std::nullopt},
    {"MATCH (a), (b) WHERE a.name = b.name RETURN a",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them"},
     std::nullopt},
    {"MATCH (a)-[*]->(b), (c)-[*3..]->(d)-[*2]->(e) RETURN a",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph",
      "W202 Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
      "unbounded traversal",
      "W202 Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
      "unbounded traversal"},
     std::nullopt},
    {"MATCH (a:Person), (), (b:Movie) RETURN a",
     {"W101 MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them",
      "W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
    {"MATCH (a:Person) OPTIONAL MATCH (a)-[:ACTED_IN]->(m) RETURN m",
     {"W201 MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"},
     std::nullopt},
};

// Range bounds are read as integer literals are (0x, 0o), with comments inside the range
// ignored: W202 only when no upper bound is written.
const Case kRangeBounds[] = {
    {"MATCH (a:Person)-[*0x1..0x3]->(b:Person) RETURN a", {}, std::nullopt},
    {"MATCH (a:Person)-[*0o2..0o17]->(b:Person) RETURN a", {}, std::nullopt},
    {"MATCH (a:Person)-[*0x10]->(b:Person) RETURN a", {}, std::nullopt},
    {"MATCH (a:Person)-[* /* hops */ 1 .. /* at most */ 5 /* end */]->(b:Person) RETURN a",
     {},
     std::nullopt},
    {"MATCH (a:Person)-[*2 // two\n..]->(b:Person) RETURN a",
     {"W202 Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
      "unbounded traversal"},
     std::nullopt},
    {"MATCH (a:Person)-[*0x2..]->(b:Person) RETURN a",
     {"W202 Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
      "unbounded traversal"},
     std::nullopt},
};

// A text that does not parse: one E101 finding with the recognizer's rendered error text and
// its position, and nothing else.
TEST(ParseErrors, GrammarErrorsCarryTheRenderedTextAndPosition) {
  // Expected 1-based line and column of the error: 1,1 for the empty text; column 10 of MATCH (n
  // RETURN n is the R after (n; a second statement after ; fails at its RETURN, column 21; an
  // operator with nothing after it fails just past the end of the text.
  struct Row {
    const char* query;
    std::uint32_t line;
    std::uint32_t column;
  };
  const Row rows[] = {{"", 1, 1},
                      {"MATCH (n RETURN n", 1, 10},
                      {"MATCH (n)\nRETURN n,", 2, 10},
                      {"MATCH (n) RETURN n; RETURN 1", 1, 21},
                      {"MATCH (n:Persn) RETURN n +", 1, 27}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    // The recognizer's own rendered error is the reference text the validator must return word for
    // word.
    auto run = CypherParser::parse(Rule::cypher, row.query);
    // ASSERT here leaves the whole test, so later rows are not run after a failure.
    ASSERT_TRUE(std::holds_alternative<Error>(run));
    const std::string text = std::get<Error>(run).rendered();

    // The last row also holds the misspelt :Persn, yet only the parse error is expected.
    ValidationResult r = validator().validate(row.query);
    EXPECT_FALSE(r.is_valid);
    // A parse error counts as a syntax error, not a semantic one, and leaves no fix.
    EXPECT_EQ(r.errors(), std::vector<std::string>{text});
    EXPECT_EQ(r.syntax_errors(), std::vector<std::string>{text});
    EXPECT_TRUE(r.semantic_errors().empty());
    EXPECT_TRUE(r.warnings().empty());
    EXPECT_EQ(r.fixed_query, std::nullopt);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    const ValidationDiagnostic& d = r.diagnostics[0];
    EXPECT_EQ(d.code, DiagnosticCode::ParseError);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.message, text);
    EXPECT_FALSE(d.suggestion.has_value());
    // The position must match the row's line and column.
    ASSERT_TRUE(d.position.has_value());
    EXPECT_EQ(d.position->line, row.line);
    EXPECT_EQ(d.position->column, row.column);
  }
}

// 5000 additions give the expression too deep a nesting; the error still has code ParseError and
// counts as a syntax error.
TEST(ParseErrors, BuilderErrorsHaveNoPosition) {
  // An operator chain too long for the tree's nesting bound fails in the builder.
  std::string query = "RETURN 1";
  for (int i = 0; i < 5000; ++i) query += " + 1";
  ValidationResult r = validator().validate(query);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].code, DiagnosticCode::ParseError);
  // rfind with position 0 can only match at the start, so this checks that the message begins with
  // Parse error:.
  EXPECT_EQ(r.diagnostics[0].message.rfind("Parse error: ", 0), 0u) << r.diagnostics[0].message;
  // A builder error, unlike a grammar error, carries no position.
  EXPECT_FALSE(r.diagnostics[0].position.has_value());
  EXPECT_EQ(r.errors(), std::vector<std::string>{r.diagnostics[0].message});
  EXPECT_EQ(r.syntax_errors(), r.errors());
  EXPECT_TRUE(r.semantic_errors().empty());
}

// A suggested name that cannot be written plainly is put in backticks, so the fixed query
// still parses; the hint in the message names it the same way, so that following the message
// gives the fixed query.
TEST(SuggestionFragments, NamesThatNeedBackticksAreQuotedInTheReplacement) {
  // A label with a space, and Order, which has no space yet is quoted in suggestions; its letters
  // spell the keyword ORDER.
  Schema schema;
  schema.insert_node("Movie Star", PropertySet{"first name", "Order", "rank"});
  schema.insert_node("Order", PropertySet{});
  // A validator of its own, since this schema differs from the shared one.
  const Tessary tessary(schema);

  // MovieStar is an unknown label, so the key `first nme` on it gets no finding and stays as
  // written in the fix.
  ValidationResult r = tessary.validate("MATCH (n:MovieStar {`first nme`: 1}) RETURN n");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].message,
            "Unknown node label: :MovieStar, did you mean :`Movie Star`?");
  // The replacement carries the colon and the backticks, and the description names the original
  // and the replacement in the same form.
  EXPECT_EQ(r.diagnostics[0].suggestion->replacement, ":`Movie Star`");
  EXPECT_EQ(r.diagnostics[0].suggestion->description, "Replace :MovieStar with :`Movie Star`");
  EXPECT_EQ(r.fixed_query, "MATCH (n:`Movie Star` {`first nme`: 1}) RETURN n");

  // Two entries of one map: their findings may come in either order.
  r = tessary.validate("MATCH (n:`Movie Star` {`first nme`: 1, Ordr: 2}) RETURN n");
  ASSERT_EQ(r.diagnostics.size(), 2u);
  std::vector<std::string> found{describe(r.diagnostics[0]), describe(r.diagnostics[1])};
  // Sorting makes the comparison independent of the order in which the two findings come.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "E301 Unknown property 'Ordr' for node label :`Movie Star`, did you mean "
                       ".`Order`? [Ordr -> `Order`]",
                       "E301 Unknown property '`first nme`' for node label :`Movie Star`, did "
                       "you mean .`first name`? [`first nme` -> `first name`]"}));
  EXPECT_EQ(r.fixed_query, "MATCH (n:`Movie Star` {`first name`: 1, `Order`: 2}) RETURN n");

  // Order as a label is quoted in the fix the same way.
  r = tessary.validate("MATCH (n:Ordr) RETURN n");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.fixed_query, "MATCH (n:`Order`) RETURN n");
}

// Each case of every list below goes with the shared validator to expect_validation.
class Semantic : public ::testing::TestWithParam<Case> {};
TEST_P(Semantic, FindingsAndFix) { expect_validation(validator(), GetParam()); }

// One instantiation per list, so gtest names each failure by its list and its index in it.
INSTANTIATE_TEST_SUITE_P(Patterns, Semantic, ::testing::ValuesIn(kPatterns));
INSTANTIATE_TEST_SUITE_P(Clauses, Semantic, ::testing::ValuesIn(kClauses));
INSTANTIATE_TEST_SUITE_P(Scopes, Semantic, ::testing::ValuesIn(kScopes));
INSTANTIATE_TEST_SUITE_P(OrderByAliases, Semantic, ::testing::ValuesIn(kOrderByAliases));
INSTANTIATE_TEST_SUITE_P(CallSubquery, Semantic, ::testing::ValuesIn(kCallSubquery));
INSTANTIATE_TEST_SUITE_P(NestedBodies, Semantic, ::testing::ValuesIn(kNestedBodies));
INSTANTIATE_TEST_SUITE_P(BacktickNames, Semantic, ::testing::ValuesIn(kBacktickNames));
INSTANTIATE_TEST_SUITE_P(MergeActions, Semantic, ::testing::ValuesIn(kMergeActions));
INSTANTIATE_TEST_SUITE_P(Pipeline, Semantic, ::testing::ValuesIn(kPipeline));
INSTANTIATE_TEST_SUITE_P(RangeBounds, Semantic, ::testing::ValuesIn(kRangeBounds));

}  // namespace
}  // namespace tessary
