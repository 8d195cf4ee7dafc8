#pragma once
// The three text renderings of a schema: an aligned listing, Markdown tables and inline Cypher
// patterns.
#include <string>

#include "schema.hpp"

namespace tessary {

// "Graph Schema" listing: each label and relationship type padded to one column, then its
// properties.
std::string render_prompt(const Schema& schema);
// Markdown tables of the node labels and of the relationship types.
std::string render_markdown(const Schema& schema);
// Cypher patterns for each label and relationship type, names written as a query must.
std::string render_cypher_context(const Schema& schema);

}  // namespace tessary
