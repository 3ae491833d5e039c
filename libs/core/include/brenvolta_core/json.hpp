#pragma once

// The JSON toolkit of every record's JSON form:
//   json_node.hpp  Tree and Node: parsed documents with positions and the
//                  reader's messages;
//   json_read.hpp  read_json overloads, ObjectReader, read_enum, read_text,
//                  read_value, parse;
//   json_write.hpp dump (declaration order or sorted), dump_pretty, sorted,
//                  to_text, to_value.
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_write.hpp>
