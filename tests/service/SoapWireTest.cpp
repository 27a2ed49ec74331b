// The wire form of requests and replies: golden envelopes for the list
// namespace cases, optional fields absent and present, nested and repeated
// records, base64 and an operation without parameters; and, for the result
// of every operation (so every record type), the client writes back exactly
// the elements the stand-in built on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <pugixml.hpp>

#include "service/soap/uDesktopAppJax2.h"
#include "tests/fakeservice/FakeWire.h"

namespace {

// Head stops just inside the open Body element and Tail closes from there, so an expected request
// reads Head + operation element + Tail. Whole strings are compared, so the order of the namespace
// declarations and the absence of whitespace between elements are part of what is pinned.
const std::string Head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:tns=\"http://api.brelvo.com/\" xmlns:jaxb=\"http://jaxb.dev.java.net/array\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
const std::string Tail = "</soapenv:Body></soapenv:Envelope>";

// The C++ type of each argument selects its wire form through SoapArg. That is why callers spell
// out std::string and int64_t instead of passing bare literals, which would deduce other types.
// The references stay valid for the whole call, since temporaries live to the end of the caller's
// full expression.
template <class... A>
std::string Request(const char* op, const A&... args) {
  const TSoapArg list[] = {SoapArg(args)...};
  return BuildSoapRequest(op, list, sizeof...(A));
}

TEST(SoapWireTest, IdListsAreItemsInTheArrayNamespaceEvenWhenEmpty) {
  EXPECT_EQ(Request("getFiles", std::string("me||pc||dev"), std::string("!!!sync270!!:pw"),
                    longArray{5, -3}),
            Head +
                "<tns:getFiles><arg0>me||pc||dev</arg0><arg1>!!!sync270!!:pw</arg1>"
                "<arg2><jaxb:item>5</jaxb:item><jaxb:item>-3</jaxb:item></arg2></tns:getFiles>" +
                Tail);
  // An empty list still gets its element, here <arg2/>; leaving it out would drop a positional
  // argument from the request.
  EXPECT_EQ(Request("getFiles", std::string("a"), std::string("b"), longArray{}),
            Head + "<tns:getFiles><arg0>a</arg0><arg1>b</arg1><arg2/></tns:getFiles>" + Tail);
}

TEST(SoapWireTest, RecordListsAreItemsInTheServiceNamespaceWithOptionalFieldsOnlyWhenAssigned) {
  invitedMemberArray members;
  members.push_back(std::make_unique<invitedMember>());
  members[0]->invitedEmail = "a@example.com";
  members[0]->status = sharedEntityInviteStatus::PENDING;
  members[0]->userRights = "write";
  // The second record assigns one field only. Its invitedEmail and status were never assigned and
  // must leave no element, while the assigned but empty userRights must appear as <userRights/>.
  members.push_back(std::make_unique<invitedMember>());
  members[1]->userRights = "";  // assigned, though empty
  EXPECT_EQ(Request("setInvitesPermissions", std::string("a"), std::string("b"), int64_t(9), members),
            Head +
                "<tns:setInvitesPermissions><arg0>a</arg0><arg1>b</arg1><arg2>9</arg2><arg3>"
                "<tns:item><invitedEmail>a@example.com</invitedEmail><status>PENDING</status>"
                "<userRights>write</userRights></tns:item>"
                "<tns:item><userRights/></tns:item>"
                "</arg3></tns:setInvitesPermissions>" +
                Tail);
}

TEST(SoapWireTest, SingleRecordsWithNestedAndRepeatedFields) {
  userSettings s;
  // The group is filled before the settings but expected after them: the element order is that of
  // the record's description, not of the assignments here.
  s.settingsGroup = std::make_unique<settingsGroup>();
  s.settingsGroup->groupId = 2;
  s.settingsGroup->groupName = "Sync & share";
  s.settings.push_back(std::make_unique<userSetting>());
  s.settings[0]->editable = true;
  s.settings[0]->id = 7;
  s.settings[0]->name_ = "lang";
  s.settings[0]->possibleValues = {"en", "de"};
  s.settings[0]->type_ = "list";
  // A record left at its defaults shows which fields are optional. editable and id are written as
  // false and 0, while name and type are absent. The empty possibleValues leaves nothing either,
  // unlike an empty list passed as an argument of its own.
  s.settings.push_back(std::make_unique<userSetting>());
  EXPECT_EQ(Request("applySettings", std::string("a"), std::string("b"), s),
            Head +
                "<tns:applySettings><arg0>a</arg0><arg1>b</arg1><arg2>"
                "<settings><editable>true</editable><id>7</id><name>lang</name>"
                "<possibleValues>en</possibleValues><possibleValues>de</possibleValues>"
                "<type>list</type></settings>"
                "<settings><editable>false</editable><id>0</id></settings>"
                "<settingsGroup><groupId>2</groupId><groupName>Sync &amp; share</groupName></settingsGroup>"
                "</arg2></tns:applySettings>" +
                Tail);
}

TEST(SoapWireTest, BytesAreBase64AndNoParametersGiveAnEmptyOperationElement) {
  // The five bytes cover both a full and a padded base64 group: 0, 1, 2 give AAEC, and 250, 255
  // give +v8=. The -1 shows that a negative number keeps its sign.
  EXPECT_EQ(Request("checkCreateFile", std::string("a"), std::string("b"), std::string("f.txt"),
                    int64_t(3), TByteDynArray{0, 1, 2, 250, 255}, int64_t(-1)),
            Head +
                "<tns:checkCreateFile><arg0>a</arg0><arg1>b</arg1><arg2>f.txt</arg2><arg3>3</arg3>"
                "<arg4>AAEC+v8=</arg4><arg5>-1</arg5></tns:checkCreateFile>" +
                Tail);
  EXPECT_EQ(Request("hasRightUpload"), Head + "<tns:hasRightUpload/>" + Tail);
}

std::string Reply(const std::string& op, const std::string& returnXml) {
  return fakeservice::ReplyEnvelope(op, true, returnXml);
}

TEST(SoapWireTest, AnItemWithoutOptionalFieldsKeepsThemUnsetAndDoesNotSendThemBack) {
  std::unique_ptr<accountItem> item;
  // futureField is no field of the record; the parser has to skip it, so that a service that adds
  // elements does not break the client.
  ParseSoapReply("getRoot",
                 Reply("getRoot", "<directory>1</directory><downloadCount>0</downloadCount><empty>0</empty>"
                                  "<id>42</id><incomplete>false</incomplete><parentId>-1</parentId>"
                                  "<removed>false</removed><shared>true</shared><size>0</size>"
                                  "<version>1</version><futureField>x</futureField>"),
                 200, &SoapTypeOf<std::unique_ptr<accountItem>>(), &item);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, 42);
  EXPECT_TRUE(item->directory);
  EXPECT_TRUE(item->shared);
  EXPECT_FALSE(item->md5.has_value());
  EXPECT_FALSE(item->name_.has_value());
  EXPECT_FALSE(item->date.has_value());

  pugi::xml_document doc;
  // Reading went through the description of the pointer type, because a result may be null.
  // Writing uses the description of the record itself and therefore takes the raw pointer.
  WriteSoapValue(doc, "x", SoapTypeOf<accountItem>(), item.get());
  EXPECT_FALSE(doc.child("x").child("md5"));
  EXPECT_FALSE(doc.child("x").child("name"));
  EXPECT_FALSE(doc.child("x").child("date"));
  // pugixml answers a lookup on a missing node with another empty node, so the three checks above
  // would also pass if nothing had been written. This one proves that x and its fields exist.
  EXPECT_TRUE(doc.child("x").child("version"));
}

TEST(SoapWireTest, EmptyAndMissingResultsAreEmptyOrNull) {
  accountItemArray items;
  ParseSoapReply("getItems", Reply("getItems", ""), 200, &SoapTypeOf<accountItemArray>(), &items);
  EXPECT_TRUE(items.empty());
  std::unique_ptr<accountItem> item;
  // With false the envelope carries no return element at all, which must leave the pointer null;
  // an empty return element is the other case, used for the list and the text.
  ParseSoapReply("getRoot", fakeservice::ReplyEnvelope("getRoot", false, ""), 200,
                 &SoapTypeOf<std::unique_ptr<accountItem>>(), &item);
  EXPECT_FALSE(item);
  // The starting value shows that an empty return element overwrites the target with an empty
  // string instead of leaving it alone.
  std::string text = "unchanged";
  ParseSoapReply("decodeId", Reply("decodeId", ""), 200, &SoapTypeOf<std::string>(), &text);
  EXPECT_EQ(text, "");
}

TEST(SoapWireTest, DateTimeForms) {
  // Text without a zone counts as UTC. An offset is taken off to reach UTC: 13:23:32.5 at -01:30
  // becomes 14:53:32.5, and 00:30 on 1 January at +01:00 becomes 23:30 on 31 December of the year
  // before.
  struct {
    const char* text;
    TDateTime utc;
  } cases[] = {
      {"2026-12-14T13:23:32Z", EncodeDateTime(2026, 12, 14, 13, 23, 32)},
      {"2026-12-14T13:23:32", EncodeDateTime(2026, 12, 14, 13, 23, 32)},
      {"2026-12-14T13:23:32.5-01:30", EncodeDateTime(2026, 12, 14, 14, 53, 32, 500)},
      {"2026-01-01T00:30:00+01:00", EncodeDateTime(2025, 12, 31, 23, 30, 0)},
  };
  for (const auto& c : cases) {
    TXSDateTime dt;
    ASSERT_TRUE(TryTextToXSDateTime(c.text, dt)) << c.text;
    // Half a millisecond of tolerance lets rounding pass but still catches a result that is one
    // millisecond off.
    EXPECT_NEAR(dt.UTC.Val, c.utc.Val, OneMillisecond / 2) << c.text;
  }
  // Refused are a date without a time, month 13, an offset that is not written as hours and
  // minutes, and plain words.
  for (const char* bad : {"2026-12-14", "2026-13-14T00:00:00Z", "2026-12-14T13:23:32+1", "yesterday"}) {
    TXSDateTime dt;
    EXPECT_FALSE(TryTextToXSDateTime(bad, dt)) << bad;
  }
  EXPECT_EQ(XSDateTimeToText(TXSDateTime::FromUTC(EncodeDateTime(2026, 2, 3, 4, 5, 6, 7))),
            "2026-02-03T04:05:06.007Z");
  // Converting to the wire type and back has to give the same local time whatever zone the machine
  // running the test is in.
  TDateTime local = EncodeDateTime(2026, 7, 1, 12, 0, 0);
  EXPECT_NEAR(TXSDateTime::FromLocal(local).AsDateTime().Val, local.Val, OneMillisecond / 2);
}

// ---------------------------------------------------------------------------
// Every result: read the stand-in's sample, write it back, compare the trees
// by local names, namespaces of list items and values.

std::string NsOf(const pugi::xml_node& n) {
  // The prefix decides which declaration to look for: jaxb:item needs xmlns:jaxb, a name without a
  // colon needs the default xmlns.
  std::string name = n.name();
  size_t colon = name.find(':');
  std::string attr = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  // pugixml does not resolve namespaces, so the search climbs from the node itself through its
  // ancestors and the nearest declaration wins, as XML scoping demands. It ends at the document
  // node, which is not an element; an undeclared prefix yields an empty string.
  for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent())
    if (pugi::xml_attribute a = p.attribute(attr.c_str())) return a.value();
  return {};
}

// Turns a tree into text that no longer depends on prefixes: <a><b>1</b></a> becomes a[b=1;].
// Child order is kept, so swapped elements count as a difference. Text beside child elements is
// ignored.
std::string Canon(const pugi::xml_node& n) {
  std::string name = n.name();
  std::string local = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
  std::string out = local;
  if (local == "item") out += "{" + NsOf(n) + "}";
  bool hasElements = false;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) hasElements = true;
  if (hasElements) {
    out += "[";
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) out += Canon(c) + ";";
    return out + "]";
  }
  std::string text = n.child_value();
  TXSDateTime dt;
  // One moment can be written in several ways, so date-times are brought to a single form:
  // 2026-12-14T13:23:32.5-01:30 becomes 2026-12-14T14:53:32.500Z. Both trees pass through here, so
  // the rewriting cannot favour one side.
  if (TryTextToXSDateTime(text, dt)) text = XSDateTimeToText(dt);
  return out + "=" + text;
}

struct TResultRoundTrip {
  // Out of line: one body per result type, not one per operation.
  template <class R>
  [[gnu::noinline]] static void Check(const char* op) {
    std::string reply = Reply(op, fakeservice::SampleReturnXml(op));
    R result{};
    ParseSoapReply(op, reply, 200, &SoapTypeOf<R>(), &result);

    pugi::xml_document theirs;
    ASSERT_TRUE(theirs.load_string(reply.c_str()));
    // The steps are Envelope, Body, the operation's reply element and its return element. The
    // first child is taken without looking at names, so the envelope must not begin with a header.
    pugi::xml_node theirReturn =
        theirs.document_element().first_child().first_child().child("return");

    pugi::xml_document ours;
    pugi::xml_node env = ours.append_child("e");
    // The writer puts prefixed items below this element, and NsOf can resolve the prefixes only if
    // they are declared on an ancestor.
    env.append_attribute("xmlns:tns") = SoapServiceNs;
    env.append_attribute("xmlns:jaxb") = SoapArrayNs;
    WriteSoapValue(env, "return", SoapTypeOf<R>(), &result);
    EXPECT_EQ(Canon(env.child("return")), Canon(theirReturn)) << op;
  }
};

TEST(SoapWireTest, EveryResultWritesBackTheStandInsElements) {
  int checked = 0;
// Expanded once for each entry of the operations list. Operations with a void result have nothing
// to write back and are skipped, so the total checked at the end counts only those that return
// something; it has to be adjusted when such an operation is added or removed.
#define WT_CHECK(name, result, params)                                       \
  if constexpr (!std::is_void_v<SoapT_##result>) {                           \
    TResultRoundTrip::Check<BRELVO_SOAP_RESULT(result)>(#name);              \
    ++checked;                                                               \
  }
  BRELVO_DESKTOPAPPJAX2_OPERATIONS(WT_CHECK)
#undef WT_CHECK
  EXPECT_EQ(checked, 123);
}

}  // namespace
