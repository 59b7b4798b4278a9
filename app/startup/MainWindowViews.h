#pragma once

#include <QObject>

class QAction;

namespace radirivo {

class ClickableLabel;
class Form1;
class InfoPages;
class ReadingPages;
class ReportPageWidget;

// What joins the main window's pages once the areas have added them: the side
// labels that lead from one area's view to another's, the navigation view, and
// the banner picture that goes with each view. A label whose target area is
// not on the window is not made.
class MainWindowViews : public QObject {
    Q_OBJECT
public:
    explicit MainWindowViews(Form1 &form);

    // The chart panel without its chart: the home picture (Timer1).
    void showChartHome();
    // Label9: the navigation page in the information browser.
    void showNavigation();

    ClickableLabel *Label12 = nullptr; // 显示图表, on the post-meal page
    ClickableLabel *Label13 = nullptr; // 显示图表, on the fasting page
    ClickableLabel *Label6 = nullptr;  // 餐前曲线, under the chart
    ClickableLabel *Label14 = nullptr; // 餐后2小时曲线, under the chart
    ClickableLabel *Label15 = nullptr; // 打印图表>>, under the chart
    ClickableLabel *Label9 = nullptr;  // 导航>>, in the side panel
    // "导出CSV" and "导入CSV" on the tray menu after "修改密码", with the report view.
    QAction *mnuExportCsv = nullptr;
    QAction *mnuImportCsv = nullptr;
    // "目标范围" on the tray menu after "修改密码", with the readings.
    QAction *mnuTargets = nullptr;

private:
    void addChartLabels();
    void addTargets();
    void addNavigation();
    void addReadingTransfer();
    void showPictureWithViews();
    void showPicture(int n);

    Form1 &form_;
    ReadingPages *readings_;
    InfoPages *info_;
    ReportPageWidget *report_;
};

} // namespace radirivo
