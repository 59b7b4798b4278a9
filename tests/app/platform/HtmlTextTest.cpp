// The page text as a browser renders it: markup, references, blocks and charsets.
#include "platform/HtmlText.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// Expected texts shared by several rows, some of them also fed in as GBK bytes.
const QString kLoginOk = QStringLiteral("登录成功！");
const QString kNoSuchUser = QStringLiteral("当前用户不存在");

// Encodes with Qt's GBK encoder so rows can feed RenderBodyText bytes in that charset.
QByteArray gbkBytes(const QString &s) {
    QStringEncoder enc("GBK");
    return enc.encode(s);
}

TEST(RenderBodyText, RendersTheBodyAsABrowserShowsIt) {
    struct Case {
        const char *what;
        QByteArray html;
        QByteArray contentType;
        QString text;
    };
    // Each row gives the raw bytes, the Content-Type header (often empty) and the text expected.
    // Line breaks come out as CRLF: "登录成功！<br>" gives "登录成功！\r\n". Literal white space collapses
    // outside pre, but spaces written as &#32; survive. The charset comes from the header, then
    // from a meta element, and otherwise is GBK when the bytes are not UTF-8.
    const Case cases[] = {
        {"plain", "<html><body>登录成功！</body></html>", "text/html; charset=utf-8", kLoginOk},
        {"collapsed spaces at the ends are dropped", "<body>  登录成功！ \n </body>", "", kLoginOk},
        {"spaces written as references stay", "<body>&#32;&#32;登录成功！&#32;</body>", "",
         QStringLiteral("  登录成功！ ")},
        {"a line break stays", "<body>登录成功！<br></body>", "", QStringLiteral("登录成功！\r\n")},
        {"lines and references", "<body>a <br> b &amp; &lt;c&gt; &#x4E2D;&#25991;&nbsp;</body>", "",
         QStringLiteral("a\r\nb & <c> 中文") + QChar(0x00A0)},
        {"blocks break lines between content only", "<body><p>a</p>\n<div>b</div><p></p></body>", "",
         QStringLiteral("a\r\nb")},
        {"head, script, style and comments are not text",
         "<html><head><title>T</title></head><body><script>var x;</script><style>p{}</style>x<!-- c "
         "-->y</body>",
         "", QStringLiteral("xy")},
        {"no body element", "版本号读取成功1;2版本号读取结束", "",
         QStringLiteral("版本号读取成功1;2版本号读取结束")},
        {"pre keeps its white space", "<body><pre>a\n  b</pre></body>", "", QStringLiteral("a\r\n  b")},
        {"GBK named by the header", "<body>" + gbkBytes(kLoginOk) + "</body>", "text/html; charset=GBK",
         kLoginOk},
        {"GBK named by a meta element",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head><body>" +
             gbkBytes(kLoginOk) + "</body>",
         "text/html", kLoginOk},
        {"GBK when the bytes are not UTF-8", "<body>" + gbkBytes(kNoSuchUser) + "</body>", "", kNoSuchUser},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RenderBodyText(c.html, c.contentType), c.text) << c.what;
}

} // namespace
