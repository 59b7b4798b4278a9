#include "info/InfoPages.h"

#include "info/Form2.h"
#include "info/InfoBrowser.h"
#include "info/InfoState.h"
#include "info/NamedButton.h"
#include "platform/ClickableLabel.h"
#include "platform/PageHost.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace radirivo {

namespace {

// What a category's view says while it has no article to list.
QString emptyPage(const QString &category) {
    // "还没有资讯…": no articles yet; press "刷新" (refresh) to fetch the latest from the service.
    return QStringLiteral("<div align='center'><font size='5'>【%1】 -- 最新资讯</font></div><br><br>"
                          "<div align='center'>还没有资讯，请点击“刷新”从服务器获取最新资讯。</div>")
        .arg(EscapeHtml(category));
}

} // namespace

InfoPages::InfoPages(PageHost &host)
    : QObject(host.tabs()), runSubmission([](Form2 &form) { form.exec(); }), host_(host),
      feed_(host, database_,
            {[this] { return host_.tabs()->currentIndex(); }, [this] { return Check1->isChecked(); },
             [this](const QString &path) { showPage(path); }}) {
    setObjectName(QStringLiteral("infoPages"));
    QTabWidget *tabs = host.tabs();

    const QStringList &categories = InfoFeed::categories();
    QPushButton **refresh[] = {&Command14, &Command15, &Command16};
    QPushButton **submit[] = {&Command17, &Command18, &Command19};
    for (int i = 0; i < 3; ++i) {
        QWidget *page = tabs->widget(3 + i);
        *refresh[i] =
            namedButton(QStringLiteral("Command%1").arg(14 + i), QStringLiteral("刷新"), page); // refresh
        // "提交资讯 >>": submit an article
        *submit[i] =
            namedButton(QStringLiteral("Command%1").arg(17 + i), QStringLiteral("提交资讯 >>"), page);
        auto *row = new QHBoxLayout;
        row->addWidget(*refresh[i]);
        row->addStretch(1);
        row->addWidget(*submit[i]);
        pageLayouts_[i] = new QVBoxLayout(page);
        pageLayouts_[i]->setContentsMargins(4, 4, 4, 4);
        pageLayouts_[i]->addLayout(row);
        const QString category = categories.at(i);
        connect(*refresh[i], &QPushButton::clicked, this, [this, category] { feed_.refresh(category); });
        connect(*submit[i], &QPushButton::clicked, this, [this, category] { openSubmission(category); });
        tabs->setTabVisible(3 + i, true);
    }

    // One page browser for the three views, moved to the one on screen.
    WebBrowser1 = new InfoBrowser(tabs->widget(3));
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("资讯")); // information
    pageLayouts_[0]->addWidget(WebBrowser1, 1);
    // The page the last run wrote, until a category is chosen.
    WebBrowser1->navigate(InfoFeed::pageFile());

    // Out of sight, as designed: the personal option and the request button are used by code only.
    Picture7 = new QWidget(tabs->widget(3));
    Picture7->setObjectName(QStringLiteral("Picture7"));
    Picture7->hide();
    Check1 = new QCheckBox(QStringLiteral("个人"), Picture7); // personal
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setAccessibleName(QStringLiteral("个人"));
    Command13 = namedButton(QStringLiteral("Command13"), QStringLiteral("刷新"), Picture7);
    auto *hidden = new QHBoxLayout(Picture7);
    hidden->addWidget(Check1);
    hidden->addWidget(Command13);
    connect(Command13, &QPushButton::clicked, this, [this] { feed_.RequestInfo(); });

    ClickableLabel **labels[] = {&Label18, &Label10, &Label11};
    const char *labelNames[] = {"Label18", "Label10", "Label11"};
    for (int i = 0; i < 3; ++i) {
        *labels[i] = new ClickableLabel(categories.at(i));
        (*labels[i])->setObjectName(QString::fromLatin1(labelNames[i]));
        host.addSideEntry(*labels[i]);
        const QString category = categories.at(i);
        connect(*labels[i], &ClickableLabel::clicked, this, [this, category] { categoryChosen(category); });
    }

    connect(tabs, &QTabWidget::currentChanged, this, &InfoPages::tabShown);
    host.setInformationReplyHandler([this](const QString &reply) { feed_.handleReply(reply); });
}

InfoPages::~InfoPages() = default;

void InfoPages::categoryChosen(const QString &category) {
    // The navigation view hides the diet view's buttons; its label brings them back.
    if (category == InfoFeed::categories().at(0)) {
        Command14->setVisible(true);
        Command17->setVisible(true);
    }
    const int tab = InfoFeed::tabOf(category);
    if (host_.tabs()->currentIndex() != tab)
        host_.tabs()->setCurrentIndex(tab); // shows the category through tabShown
    else
        showCategory(category);
}

void InfoPages::tabShown(int index) {
    if (index < 3 || index > 5)
        return;
    pageLayouts_[index - 3]->addWidget(WebBrowser1, 1);
    showCategory(InfoFeed::categories().at(index - 3));
}

void InfoPages::showCategory(const QString &category) {
    if (feed_.showCategory(category) == HomePageResult::Written)
        return;
    // Without a page of its own the view says so, rather than show another category's list.
    if (!WebBrowser1->toPlainText().contains(QStringLiteral("【%1】").arg(category)))
        WebBrowser1->setHtml(emptyPage(category));
}

void InfoPages::showPage(const QString &path) {
    WebBrowser1->navigate(path);
}

void InfoPages::openSubmission(const QString &category) {
    infoState().InfoCategory = category;
    Form2 form(host_.dialogs(), database_, host_.tabs()->window());
    runSubmission(form);
}

void installInfoPages(PageHost &host) {
    if (!host.tabs()->findChild<InfoPages *>())
        new InfoPages(host);
}

} // namespace radirivo
