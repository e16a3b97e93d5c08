/*
 * Declares the quotation record: three plain strings, with archive conversion in both directions
 * and its kind and identifier access supplied by RecordBase.
 */
#pragma once

#include <string>

#include "models/record.h"

namespace hw::models {

class KeyedUnarchiver;

// A quotation attached to a journal entry.
class QuoteModel final : public RecordBase<QuoteModel, RecordKind::quote> {
 public:
  explicit QuoteModel(std::string uid, std::string quote = {}, std::string author = {});

  static QuoteModel initWithCoder(KeyedUnarchiver& coder);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  // Compares the three strings; the base's operator== contributes a constant true.
  bool operator==(const QuoteModel&) const = default;

  std::string uid;
  std::string quote;
  std::string author;
};

}  // namespace hw::models
