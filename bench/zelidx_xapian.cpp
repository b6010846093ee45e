// SPDX-License-Identifier: MIT
// Xapian with positions, for the phrase benchmark beside zelidx: indexes
// files one document each, with the positions of their words, and lists
// the documents of a query, whole, by name.
//
//   zelidx_xapian index DB < NAMES   (one file name a line)
//   zelidx_xapian query DB QUERY     ('"free software"', 'a NEAR/5 b')
#include <xapian.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

int Index(const std::string& path) {
  Xapian::WritableDatabase database(path, Xapian::DB_CREATE_OR_OVERWRITE);
  Xapian::TermGenerator words;  // no stemming; positions are kept
  for (std::string name; std::getline(std::cin, name);) {
    std::ifstream in(name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Xapian::Document document;
    document.set_data(name);
    words.set_document(document);
    words.index_text(text);
    database.add_document(document);
  }
  database.commit();
  return 0;
}

int Query(const std::string& path, const std::string& text) {
  Xapian::Database database(path);
  Xapian::QueryParser parser;
  parser.set_database(database);
  const Xapian::Query query = parser.parse_query(text, Xapian::QueryParser::FLAG_DEFAULT);
  Xapian::Enquire enquire(database);
  enquire.set_query(query);
  enquire.set_weighting_scheme(Xapian::BoolWeight());
  enquire.set_docid_order(Xapian::Enquire::ASCENDING);
  const Xapian::MSet matches = enquire.get_mset(0, database.get_doccount());
  std::string names;
  for (auto match = matches.begin(); match != matches.end(); ++match)
    names += match.get_document().get_data() + '\n';
  std::cout << names;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "index" && argc == 3) return Index(argv[2]);
    if (command == "query" && argc == 4) return Query(argv[2], argv[3]);
    std::cerr << "usage: zelidx_xapian index DB < NAMES | query DB QUERY\n";
    return 2;
  } catch (const Xapian::Error& error) {
    std::cerr << "zelidx_xapian: " << error.get_description() << "\n";
    return 1;
  }
}
