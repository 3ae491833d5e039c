#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_documents/model.hpp>
#include <string>

// The template's side of the data contract: reading the model back from the
// JSON text served as "/data.json".
namespace brenvolta_documents::render {

// Fails with Error::Serialization when the text is not the model's JSON form.
brenvolta_core::Result<model::DocumentModel> read_data(const std::string& json);

}  // namespace brenvolta_documents::render
