// The XML check must itself tell a broken document from a sound one, or the junit checks that
// rest on it prove nothing.
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "xml_check.h"

CASERUN_CASE("xml_check::accepts_sound_and_refuses_broken_documents") {
  struct Row {
    std::string document;
    bool sound;
  };
  const std::vector<Row> rows = {
      {"<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"&lt;&#10;&#x9;\"><b/>t &amp; &quot;</a>\n", true},
      {"<a>\xc3\xa9</a>", true},
      {"<a><b></a></b>", false},
      {"<a>", false},
      {"<a/><b/>", false},
      {"<a x=\"1\" x=\"2\"/>", false},
      {"<a x=1/>", false},
      {"<a x=\"<\"/>", false},
      {"<a>&</a>", false},
      {"<a>&nbsp;</a>", false},
      {"<a>&#1;</a>", false},
      {"<a>x < y</a>", false},
      {"<a>]]></a>", false},
      {"<a>\x01</a>", false},
      {"<a>\xff</a>", false},
      {"<a x=\"1\"y=\"2\"/>", false},
  };
  for (const Row& row : rows) {
    const support::Status status = caserun_checks::check_xml(row.document);
    CHECK_EQ(status.ok(), row.sound,
             "judgement of " + row.document + " (" + status.message() + ")");
  }
}
