/*
 * Reads and writes a quotation as three text keys, shared by both methods.
 */
#include "models/quote_model.h"

#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/record_decoding.h"

namespace hw::models {

QuoteModel::QuoteModel(std::string uid, std::string quote, std::string author)
    : uid(std::move(uid)), quote(std::move(quote)), author(std::move(author)) {}

QuoteModel QuoteModel::initWithCoder(KeyedUnarchiver& coder) {
  // A missing or non-text value becomes an empty string, so a quote is never rejected and an
  // absent author can't be told from an empty one.
  QuoteModel model(stringValue(coder.decodeObjectForKey("uid")).value_or(""));
  model.quote = stringValue(coder.decodeObjectForKey("quote")).value_or("");
  model.author = stringValue(coder.decodeObjectForKey("author")).value_or("");
  return model;
}

void QuoteModel::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject("uid", uid);
  coder.encodeObject("quote", quote);
  coder.encodeObject("author", author);
}

}  // namespace hw::models
