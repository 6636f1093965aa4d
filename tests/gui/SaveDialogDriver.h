#pragma once

#include <Scheduler.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zalvo::test {

// Clicks `opener` and answers the save dialog it opens as the user does: goes to the file's
// folder (typing a whole path would walk the folder list through its parts), types the bare
// name and clicks Save. A dialog still open at the next look fails the test and is cancelled,
// so the wait ends.
inline void saveThroughDialog(Scheduler& scheduler, QAbstractButton& opener, const QString& path) {
    int looks = 0;
    auto answer = scheduler.createTimer(200, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            if (++looks > 1) {
                ADD_FAILURE() << "the save dialog did not take the name";
                dialog->reject();
                return;
            }
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(name, nullptr);
            ASSERT_NE(buttons, nullptr);
            dialog->setDirectory(QFileInfo(path).path());
            name->selectAll();
            QTest::keyClicks(name, QFileInfo(path).fileName());
            // The name's completion list, if it opened, goes first, as the user's Escape does.
            if (QCompleter* completer = name->completer();
                completer && completer->popup() && completer->popup()->isVisible())
                QTest::keyClick(completer->popup(), Qt::Key_Escape);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        }
    });
    answer->start();
    QTest::mouseClick(&opener, Qt::LeftButton);
    answer->stop();
    ASSERT_EQ(looks, 1);
}

} // namespace zalvo::test
