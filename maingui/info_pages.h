// info_pages: the contact, about and toolbox pages (联系我们, 关于软件, 澜笔AI工具箱): texts and pictures only.
#pragma once

class Ui_MainWindow;

// Fills the three pages once, when the window is built; nothing on them changes afterwards.
void fillInformationPages(Ui_MainWindow& ui);
