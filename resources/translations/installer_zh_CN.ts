<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Application</name>
    <message>
        <source>Some of the installer&apos;s files are missing. Extract the whole ZIP first, then start the installer from the extracted folder.</source>
        <translation>安装程序的部分文件缺失。请先解压整个 ZIP 文件，再从解压后的文件夹启动安装程序。</translation>
    </message>
    <message>
        <source>settings.ini is missing beside the installer.</source>
        <translation>安装程序旁边缺少 settings.ini 文件。</translation>
    </message>
    <message>
        <source>settings.ini beside the installer cannot be read.</source>
        <translation>无法读取安装程序旁边的 settings.ini 文件。</translation>
    </message>
</context>
<context>
    <name>DataSize</name>
    <message>
        <source>Not enough space on %1: %2 needed, %3 free.</source>
        <translation>%1 空间不足：需要 %2，可用 %3。</translation>
    </message>
</context>
<context>
    <name>DialogWithButtons</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>全部保存</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>全部是(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>全部否(&amp;O)</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>放弃</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>恢复默认值</translation>
    </message>
</context>
<context>
    <name>FailWidget</name>
    <message>
        <source>The installation failed</source>
        <translation>安装失败</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>技术支持</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>重试</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>In progress</source>
        <translation>正在安装</translation>
    </message>
    <message>
        <source>Download the package</source>
        <translation>正在下载安装包</translation>
    </message>
    <message>
        <source>unzipping (50%)</source>
        <translation>正在解压 (50%)</translation>
    </message>
    <message>
        <source>Install </source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Failed to install(</source>
        <translation>安装失败(</translation>
    </message>
    <message>
        <source>Fast setup</source>
        <translation>快速安装</translation>
    </message>
    <message>
        <source>Ready in just a few moments</source>
        <translation>只需片刻即可完成</translation>
    </message>
    <message>
        <source>Thoughtfully designed</source>
        <translation>精心设计</translation>
    </message>
    <message>
        <source>Simple and clear from the first start</source>
        <translation>简洁清晰，上手即用</translation>
    </message>
    <message>
        <source>Always up to date</source>
        <translation>持续更新</translation>
    </message>
    <message>
        <source>Every release brings improvements</source>
        <translation>每个版本都带来新的改进</translation>
    </message>
    <message>
        <source>Installation progress</source>
        <translation>安装进度</translation>
    </message>
    <message>
        <source>Waiting for the server...</source>
        <translation>正在等待服务器...</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1，%2</translation>
    </message>
</context>
<context>
    <name>Installation</name>
    <message>
        <source>The install zip is not exist.</source>
        <translation>安装包不存在</translation>
    </message>
    <message>
        <source>The install zip is damaged.</source>
        <translation>安装包已损坏</translation>
    </message>
    <message>
        <source>Target dir is not exist.</source>
        <translation>目标目录不存在</translation>
    </message>
    <message>
        <source>Can&apos;t open the local file: %1</source>
        <translation>无法打开本地文件：%1</translation>
    </message>
    <message>
        <source>The package does not contain %1.</source>
        <translation>安装包中没有 %1。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Package url is invalid.</source>
        <translation>安装包地址无效。</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Cancel the installation?</source>
        <translation>要取消安装吗？</translation>
    </message>
</context>
<context>
    <name>Messagebox</name>
    <message>
        <source>Notice</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>StartingWidget</name>
    <message>
        <source>Install now</source>
        <translation>立即安装</translation>
    </message>
    <message>
        <source>I agree</source>
        <translation>我已阅读并同意</translation>
    </message>
    <message>
        <source>&lt;&lt;User Agreement&gt;&gt;</source>
        <translation>《用户协议》</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级选项</translation>
    </message>
    <message>
        <source>Install dir:</source>
        <translation>安装目录：</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Computer startup with %1</source>
        <translation>开机时自动启动%1</translation>
    </message>
    <message>
        <source>Select install dir</source>
        <translation>选择安装目录</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>%1 (process %2)</source>
        <translation>%1（进程 %2）</translation>
    </message>
    <message>
        <source>%1 (process %2) is using files in the install dir, are you sure to terminate it?</source>
        <translation>%1（进程 %2）正在使用安装目录中的文件，确定要结束它吗？</translation>
    </message>
    <message>
        <source>These programs are using files in the install dir, are you sure to terminate them?
%1</source>
        <translation>以下程序正在使用安装目录中的文件，确定要结束它们吗？
%1</translation>
    </message>
    <message>
        <source>%1 cannot be terminated, please terminate it manually.</source>
        <translation>无法结束%1，请手动结束。</translation>
    </message>
    <message>
        <source>The install dir is not safe: another account can change %1.</source>
        <translation>安装目录不安全：其他帐户可以更改%1。</translation>
    </message>
    <message>
        <source>The install dir is too long: the path of %1 would have %2 characters, at most %3 can be used.</source>
        <translation>安装目录太长：%1的路径将有%2个字符，最多只能使用%3个。</translation>
    </message>
    <message>
        <source>Can&apos;t write to the install dir: %1</source>
        <translation>无法写入安装目录：%1</translation>
    </message>
    <message>
        <source>Invalid install dir.</source>
        <translation>安装目录无效。</translation>
    </message>
    <message>
        <source>Space is not enough.</source>
        <translation>磁盘空间不足。</translation>
    </message>
    <message>
        <source>The install dir is not empty, are you sure to install %1 into it?</source>
        <translation>安装目录不是空的，确定要将%1安装到这里吗？</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>欢迎安装</translation>
    </message>
    <message>
        <source>One click and you are ready to go</source>
        <translation>只需一步，即可开始使用</translation>
    </message>
    <message>
        <source>User Agreement</source>
        <translation>用户协议</translation>
    </message>
</context>
<context>
    <name>SuccessWidget</name>
    <message>
        <source>Install successfully</source>
        <translation>安装成功</translation>
    </message>
    <message>
        <source>Launch</source>
        <translation>立即启动</translation>
    </message>
</context>
<context>
    <name>SystemBar</name>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>UnzipWorker</name>
    <message>
        <source>The target dir is not exist.</source>
        <translation>目标目录不存在</translation>
    </message>
    <message>
        <source>Failed to create unzip dir.</source>
        <translation>无法创建解压目录</translation>
    </message>
    <message>
        <source>Failed to unzip install zip.</source>
        <translation>安装包解压失败</translation>
    </message>
    <message>
        <source>Failed to copy files.</source>
        <translation>文件复制失败</translation>
    </message>
    <message>
        <source>A file of the earlier installation is in use; it was left as it was.</source>
        <translation>早先安装的一个文件正在使用中，已保持原样。</translation>
    </message>
    <message>
        <source>Failed to unzip install zip: %1</source>
        <translation>解压安装包失败：%1</translation>
    </message>
    <message>
        <source>Failed to copy files: %1</source>
        <translation>复制文件失败：%1</translation>
    </message>
</context>
</TS>
