// The schema's three text renderings, each schema of the table with its listing, its Markdown
// tables and its Cypher patterns in full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/schema_render.hpp"
#include "schema.hpp"

namespace tessary {
namespace {

// One schema and the exact text each of the three renderers must return for it; name labels the
// case in failure traces.
struct RenderCase {
  const char* name;
  Schema schema;
  std::string prompt;
  std::string markdown;
  std::string cypher;
};

// Person's properties are inserted as name, age, but every rendering lists them as age, name. Tag
// has none: the listing ends its line after the label, Markdown puts a fixed placeholder in the
// Properties cell, and Cypher writes the pattern without braces.
Schema people() {
  Schema s;
  s.insert_node("Person", {"name", "age"});
  s.insert_node("Tag", {});
  s.insert_relationship("KNOWS", "Person", "Person", {});
  return s;
}

// Names a query must quote: spaces, a reserved word, non-ASCII letters, a hyphen; and names
// holding a backtick, which no quoting can write and which are shown as they are.
Schema odd_names() {
  Schema s;
  s.insert_node("Film Noir", {"release year", "`odd`", "a`b"});
  s.insert_node("MATCH", {});
  s.insert_node("Caf\xC3\xA9", {"n\xC3\xA4me"});
  // The only relationship with a property: the listing puts it after the pattern on the same line,
  // Markdown in the third column, and Cypher inside the brackets as {`x-y`}.
  s.insert_relationship("DIRECTED BY", "Film Noir", "MATCH", {"x-y"});
  return s;
}

// A label wider than the listing's name column, which is never cut.
Schema wide_label() {
  Schema s;
  s.insert_node("AVeryLongLabelNameThatIsWiderThanTheColumn", {"p"});
  return s;
}

// Labels and properties come out in byte order of their names: the name starting Caf before Film
// Noir before MATCH, and `odd`, a`b, release year, since the backtick sorts just below a. The
// listing pads each label to one column, and a wider label is followed by two spaces instead. Only
// the Cypher text quotes names; the listing and Markdown show them as they are. An empty schema
// still gets every heading.
std::vector<RenderCase> render_cases() {
  return {
      {"empty", Schema{},
       "Graph Schema\n============\n\nNodes\n-----\n\nRelationships\n-------------\n",
       "### Nodes\n\n| Label | Properties |\n|---|---|\n\n### Relationships\n\n"
       "| Type | Source \xE2\x86\x92 Target | Properties |\n|---|---|---|\n",
       "// Node labels and their properties\n\n// Relationship types\n"},
      {"people", people(),
       "Graph Schema\n============\n\nNodes\n-----\n"
       "  :Person                      age, name\n"
       "  :Tag\n"
       "\nRelationships\n-------------\n"
       "  :KNOWS                       (Person)-->(Person)\n",
       "### Nodes\n\n| Label | Properties |\n|---|---|\n"
       "| :Person | age, name |\n"
       "| :Tag | \xE2\x80\x94 |\n"
       "\n### Relationships\n\n| Type | Source \xE2\x86\x92 Target | Properties |\n|---|---|---|\n"
       "| :KNOWS | :Person \xE2\x86\x92 :Person | \xE2\x80\x94 |\n",
       "// Node labels and their properties\n"
       "(:Person {age, name})\n"
       "(:Tag)\n"
       "\n// Relationship types\n"
       "(:Person)-[:KNOWS]->(:Person)\n"},
      {"odd names", odd_names(),
       "Graph Schema\n============\n\nNodes\n-----\n"
       "  :Caf\xC3\xA9                        n\xC3\xA4me\n"
       "  :Film Noir                   `odd`, a`b, release year\n"
       "  :MATCH\n"
       "\nRelationships\n-------------\n"
       "  :DIRECTED BY                 (Film Noir)-->(MATCH)   x-y\n",
       "### Nodes\n\n| Label | Properties |\n|---|---|\n"
       "| :Caf\xC3\xA9 | n\xC3\xA4me |\n"
       "| :Film Noir | `odd`, a`b, release year |\n"
       "| :MATCH | \xE2\x80\x94 |\n"
       "\n### Relationships\n\n| Type | Source \xE2\x86\x92 Target | Properties |\n|---|---|---|\n"
       "| :DIRECTED BY | :Film Noir \xE2\x86\x92 :MATCH | x-y |\n",
       "// Node labels and their properties\n"
       "(:`Caf\xC3\xA9` {`n\xC3\xA4me`})\n"
       "(:`Film Noir` {`odd`, a`b, `release year`})\n"
       "(:`MATCH`)\n"
       "\n// Relationship types\n"
       "(:`Film Noir`)-[:`DIRECTED BY` {`x-y`}]->(:`MATCH`)\n"},
      {"wide label", wide_label(),
       "Graph Schema\n============\n\nNodes\n-----\n"
       "  :AVeryLongLabelNameThatIsWiderThanTheColumn  p\n"
       "\nRelationships\n-------------\n",
       "### Nodes\n\n| Label | Properties |\n|---|---|\n"
       "| :AVeryLongLabelNameThatIsWiderThanTheColumn | p |\n"
       "\n### Relationships\n\n| Type | Source \xE2\x86\x92 Target | Properties |\n|---|---|---|\n",
       "// Node labels and their properties\n"
       "(:AVeryLongLabelNameThatIsWiderThanTheColumn {p})\n"
       "\n// Relationship types\n"},
  };
}

// Each renderer is checked on its own, so one wrong text does not hide the others; SCOPED_TRACE
// adds the case name to every failure in this iteration.
TEST(SchemaRender, EachSchemaInItsThreeTexts) {
  for (const RenderCase& c : render_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_prompt(c.schema), c.prompt);
    EXPECT_EQ(render_markdown(c.schema), c.markdown);
    EXPECT_EQ(render_cypher_context(c.schema), c.cypher);
  }
}

}  // namespace
}  // namespace tessary
