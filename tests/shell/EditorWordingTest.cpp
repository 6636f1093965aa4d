// The editor's words for a difference, from a window design and a language file, without a window.

#include <EditorWording.h>
#include <LanguageFile.h>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

// A design as the designer writes it: controls in frames, in layouts, in a tab page.
const QByteArray kDesign = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>TMainForm</class>
 <widget class="QMainWindow" name="TMainForm">
  <property name="windowTitle"><string>Ablak</string></property>
  <widget class="QWidget" name="central">
   <layout class="QVBoxLayout" name="outer">
    <property name="spacing"><number>2</number></property>
    <item>
     <widget class="QGroupBox" name="gbCentral">
      <property name="title"><string> Távfelügyelet </string></property>
      <layout class="QGridLayout" name="grid">
       <item row="0" column="0">
        <widget class="QLabel" name="lbDelayIn">
         <property name="text"><string>Belépési késleltetés:</string></property>
        </widget>
       </item>
       <item row="0" column="1">
        <widget class="QComboBox" name="cmbCLIP2">
         <item><property name="text"><string>0-  nincs </string></property></item>
         <item><property name="text"><string>1-  jelszó elhagyható</string></property></item>
        </widget>
       </item>
      </layout>
     </widget>
    </item>
    <item>
     <widget class="QLabel" name="lbDelayInUnit">
      <property name="text"><string>(másodperc)</string></property>
     </widget>
    </item>
   </layout>
   <widget class="QCheckBox" name="cbRel1Beep">
    <property name="geometry"><rect><x>1</x><y>2</y><width>3</width><height>4</height></rect></property>
    <property name="text"><string>Rövid jelzés</string></property>
   </widget>
   <widget class="QLabel" name="lbRelay1Col">
    <property name="text"><string>RELÉ1</string></property>
   </widget>
   <widget class="QLabel" name="lbEventS1"><property name="text"><string>S1</string></property></widget>
   <widget class="QLabel" name="lbEventS4"><property name="text"><string>S4</string></property></widget>
   <widget class="QLabel" name="lbEventCentre"><property name="text"><string>Tartalék GSM</string></property></widget>
   <widget class="QLabel" name="lbRelEvent0"><property name="text"><string>00. Telefonos távvezérlés</string></property></widget>
   <widget class="QLabel" name="lbRelEvent3"><property name="text"><string>03. Z2 Riasztás</string></property></widget>
   <widget class="QLabel" name="lbRel1TimeUnit"><property name="text"><string>mp (255 = bistabil)</string></property></widget>
   <widget class="QLabel" name="lbZoneAlarmMaxUnit"><property name="text"><string>(0 = korlátlan)</string></property></widget>
  </widget>
 </widget>
</ui>
)";

TEST(EditorWordingTest, DesignCaptionsReadEveryNestedControl) {
    const DesignCaptions design(kDesign, nullptr);
    EXPECT_EQ(design.caption(QStringLiteral("gbCentral")), QStringLiteral(" Távfelügyelet "));
    EXPECT_EQ(design.caption(QStringLiteral("lbDelayIn")), QStringLiteral("Belépési késleltetés:"));
    EXPECT_EQ(design.caption(QStringLiteral("lbDelayInUnit")), QStringLiteral("(másodperc)"));
    EXPECT_EQ(design.caption(QStringLiteral("cbRel1Beep")), QStringLiteral("Rövid jelzés"));
    EXPECT_EQ(design.caption(QStringLiteral("lbAbsent")), std::nullopt);
    // A combo box's items are its own, not the layout items around the controls.
    EXPECT_EQ(design.items(QStringLiteral("cmbCLIP2")),
              (QStringList{QStringLiteral("0-  nincs "), QStringLiteral("1-  jelszó elhagyható")}));
    EXPECT_TRUE(design.items(QStringLiteral("grid")).isEmpty());
    EXPECT_TRUE(design.items(QStringLiteral("gbCentral")).isEmpty());
}

TEST(EditorWordingTest, TheLanguageFileReplacesTheBuiltInWords) {
    const LanguageFile language = LanguageFile::parse(
        "[MainForm]\r\n"
        "lbDelayIn.Caption=\"Entry delay\"\r\n"
        "lbDelayInUnit.Caption=\"(seconds)\"\r\n"
        "cmbCLIP2.Items=\"\"\"0-  none \"\",\"\"1-  password may be omitted\"\"\"\r\n"
        "lbNotInTheDesign.Caption=\"Stray\"\r\n"
        "\r\n"
        "[TextContainer]\r\n"
        "lbTXT_DIFF_CHECKED.Caption=\"checked\"\r\n");
    const DesignCaptions design(kDesign, &language);
    EXPECT_EQ(design.caption(QStringLiteral("lbDelayIn")), QStringLiteral("Entry delay"));
    // A control the file does not name keeps its built-in words.
    EXPECT_EQ(design.caption(QStringLiteral("cbRel1Beep")), QStringLiteral("Rövid jelzés"));
    EXPECT_EQ(design.caption(QStringLiteral("lbNotInTheDesign")), std::nullopt);
    EXPECT_EQ(
        design.items(QStringLiteral("cmbCLIP2")),
        (QStringList{QStringLiteral("0-  none "), QStringLiteral("1-  password may be omitted")}));

    const CatalogueTexts texts(&language);
    EXPECT_EQ(texts.text("lbTXT_DIFF_CHECKED"), QStringLiteral("checked"));
    EXPECT_EQ(texts.text("lbTXT_DIFF_UNCHECKED"), HungarianTexts().text("lbTXT_DIFF_UNCHECKED"));
    EXPECT_EQ(CatalogueTexts(nullptr).text("lbTXT_DIFF_CHECKED"),
              HungarianTexts().text("lbTXT_DIFF_CHECKED"));
}

TEST(EditorWordingTest, DifferencesInTheDesignsWords) {
    const DesignCaptions design(kDesign, nullptr);
    const HungarianTexts texts;
    const struct {
        ParameterDifference in;
        ParameterDifference out;
    } cases[] = {
        // Label without its colon, the unit's word from its brackets.
        {{"ZONE_DELAY_IN", "zone 2", "0 s", "45 s", "entry delay"},
         {"Belépési késleltetés", "zone 2", "0 másodperc", "45 másodperc", "entry delay"}},
        // A check box, under the relay's column label.
        {{"REL1_BEEP", "", "1 - yes", "0 - no", "beep"},
         {"RELÉ1: Rövid jelzés", "", texts.text("lbTXT_DIFF_CHECKED"),
          texts.text("lbTXT_DIFF_UNCHECKED"), "beep"}},
        // The choice of the user's own combo box; a value it lacks stays as listed.
        // ... and a value it lacks is the number the editor would hold; no selection at all
        // is said in the catalogue's words.
        {{"INCALL_CLIP", "user 2", "1 - password may be omitted", "7 - not one of the choices",
          "clip"},
         {"INCALL_CLIP", "user 2", "1-  jelszó elhagyható", "7", "clip"}},
        {{"INCALL_CLIP", "user 2", "255 - no selection", "0 - nothing", "clip"},
         {"INCALL_CLIP", "user 2", texts.text("lbTXT_DIFF_NO_SELECTION"), "0-  nincs", "clip"}},
        // Report channels and relay events by the labels of their check boxes.
        {{"EVENT_MATRIX", "event 01 Z1 alarm", "S1 S4 centre", "none", "report channels"},
         {"S1 … Tartalék GSM", "event 01 Z1 alarm", "S1, S4, Tartalék GSM",
          texts.text("lbTXT_DIFF_NOTHING_CHECKED"), "report channels"}},
        {{"REL1_ACT", "", "phone call, event 03 Z2 alarm", "none + unused bits 0x1000", "r"},
         {"RELÉ1", "", "00. Telefonos távvezérlés, 03. Z2 Riasztás",
          texts.text("lbTXT_DIFF_NOTHING_CHECKED") + QStringLiteral(" + unused bits 0x1000"), "r"}},
        // A number the unit label names on its own.
        {{"REL1_TIME", "", "255 - bistable, switched off only by phone", "30 s", "t"},
         {"REL1_TIME", "", "255 = bistabil", "30 mp", "t"}},
        {{"ALARM_MAX", "", "0 - no limit", "3 alarms", "m"},
         {"ALARM_MAX", "", "0 = korlátlan", "3", "m"}},
        // An empty text; the listing's byte note stays with the value it explains.
        {{"EVENT_SMS", "event 11 test report", "(none)", "\"x\"", "sms"},
         {"EVENT_SMS", "event 11 test report", texts.text("lbTXT_DIFF_EMPTY"), "\"x\"", "sms"}},
        {{"ZONE_DELAY_IN", "zone 2", "30 s [byte 0: 1e]", "30 s [byte 0: 9e]", "entry delay"},
         {"Belépési késleltetés", "zone 2", "30 másodperc [byte 0: 1e]",
          "30 másodperc [byte 0: 9e]", "entry delay"}},
        // The monitoring station's numbers go by the group's title.
        {{"PHONE_NUMBERS", "monitoring station 1", "+361", "+362", ""},
         {"Távfelügyelet", "monitoring station 1", "+361", "+362", ""}},
        // What the editor has no words for stays as the listing says it.
        {{"ZONE_DELAY_IN", "zone 1", "missing from the image", "30 s", "entry delay"},
         {"Belépési késleltetés", "zone 1", texts.text("lbTXT_DIFF_MISSING"), "30 másodperc",
          "entry delay"}},
        {{"ZONE_DELAY_IN", "record header", "01 02", "01 03", ""},
         {"ZONE_DELAY_IN", "record header", "01 02", "01 03", ""}},
        {{"DataStructId", "", "a", "b", ""}, {"DataStructId", "", "a", "b", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.in.parameter + u' ' + c.in.element).toStdString());
        const ParameterDifference out = inEditorWords(c.in, design, texts);
        EXPECT_EQ(out.parameter, c.out.parameter);
        EXPECT_EQ(out.element, c.out.element);
        EXPECT_EQ(out.valueA, c.out.valueA);
        EXPECT_EQ(out.valueB, c.out.valueB);
        EXPECT_EQ(out.meaning, c.out.meaning);
    }
}

} // namespace
