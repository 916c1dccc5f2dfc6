#include <QtTest>
class TestOrderLabel : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestOrderLabel)
#include "tst_orderlabel.moc"
