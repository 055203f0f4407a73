<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>RunProgress</name>
    <message>
        <source>%1  %2 / %3 张</source>
        <translation>%1  %2 / %3 images</translation>
    </message>
    <message>
        <source>  %1 张/秒</source>
        <translation>  %1 images/s</translation>
    </message>
    <message>
        <source>  剩余 %1</source>
        <translation>  %1 left</translation>
    </message>
    <message>
        <source>第 %1 / %2 个库</source>
        <translation>Library %1 / %2</translation>
    </message>
    <message>
        <source>%1  已停止，资源库尚未打开</source>
        <translation>%1  stopped before the library was opened</translation>
    </message>
    <message>
        <source>%1  %2 / %3 张  已停止</source>
        <translation>%1  %2 / %3 images  stopped</translation>
    </message>
    <message>
        <source>已停止：已完成 %1 / %2 个库</source>
        <translation>Stopped: %1 / %2 libraries done</translation>
    </message>
    <message>
        <source>  出错</source>
        <translation>  failed</translation>
    </message>
</context>
<context>
    <name>RunReport</name>
    <message>
        <source>已停止于 %1：资源库尚未打开</source>
        <translation>Stopped at %1: the library was not opened yet</translation>
    </message>
    <message>
        <source>已停止于 %1：已完成 %2 / %3 张图片</source>
        <translation>Stopped at %1: %2 / %3 images done</translation>
    </message>
    <message>
        <source>出错：%1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>%1 个JPK资源库的密码不正确，没有读出任何图片。</source>
        <translation>%1 JPK libraries did not open under their password; no image was read from them.</translation>
    </message>
    <message>
        <source>%1 张损坏的图片以空位保留。</source>
        <translation>%1 damaged images were kept as empty slots.</translation>
    </message>
    <message>
        <source>另有 %1 条警告。</source>
        <translation>%1 further warnings.</translation>
    </message>
    <message>
        <source>运行中有资源没有完整处理：</source>
        <translation>The run did not handle every resource in full:</translation>
    </message>
    <message>
        <source>……另有 %1 条，见日志</source>
        <translation>… %1 more in the log</translation>
    </message>
</context>
<context>
    <name>orvo::TFormChangeLib</name>
    <message>
        <source>资源格式转换</source>
        <translation>Library Conversion</translation>
    </message>
    <message>
        <source>待转资源列表</source>
        <translation>Libraries to convert</translation>
    </message>
    <message>
        <source>拖入资源文件，或右键添加</source>
        <translation>Drop resource files here, or right-click to add them</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>添加文件…</source>
        <translation>Add Files…</translation>
    </message>
    <message>
        <source>转换类别选择</source>
        <translation>Target Kind</translation>
    </message>
    <message>
        <source>设置JPK密码</source>
        <translation>Set JPK Password</translation>
    </message>
    <message>
        <source>删除选中项</source>
        <translation>Remove Selected</translation>
    </message>
    <message>
        <source>转换选中项</source>
        <translation>Convert Selected</translation>
    </message>
    <message>
        <source>全部转换</source>
        <translation>Convert All</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>资源格式转换 [JPK]</source>
        <translation>Library Conversion [JPK]</translation>
    </message>
    <message>
        <source>资源格式转换 [WZL]</source>
        <translation>Library Conversion [WZL]</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>输入JPK密码！</source>
        <translation>Enter the JPK password:</translation>
    </message>
    <message>
        <source>密码中有客户端的代码页（GBK）写不出的字符</source>
        <translation>The password has characters that the client&apos;s code page (GBK) cannot hold</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add Files</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>JPK密码不能为空，密码没有改变</source>
        <translation>The JPK password cannot be empty; the password was not changed</translation>
    </message>
    <message>
        <source>转换正在进行。要停止转换并关闭窗口吗？</source>
        <translation>A conversion is running. Stop it and close the window?</translation>
    </message>
    <message>
        <source>资源库 (*.wil *.wis *.wzl *.jpk)</source>
        <translation>Libraries (*.wil *.wis *.wzl *.jpk)</translation>
    </message>
    <message>
        <source>未添加 %1：%2</source>
        <translation>Not added %1: %2</translation>
    </message>
    <message>
        <source>没有文件名</source>
        <translation>no file name</translation>
    </message>
    <message>
        <source>是文件夹，不是资源库</source>
        <translation>a folder, not a library</translation>
    </message>
    <message>
        <source>是索引文件，请添加它所属的资源库</source>
        <translation>an index file; add the library it belongs to</translation>
    </message>
    <message>
        <source>不是可以转换的资源库（WIL、WIS、WZL、JPK）</source>
        <translation>not a library that converts (WIL, WIS, WZL, JPK)</translation>
    </message>
    <message>
        <source>已在列表中</source>
        <translation>listed already</translation>
    </message>
</context>
<context>
    <name>orvo::TFormLibraryViewer</name>
    <message>
        <source>资源浏览 - </source>
        <translation>Library Viewer - </translation>
    </message>
    <message>
        <source>共 %1 张图片  %2  %3 位</source>
        <translation>%1 images  %2  %3 bits</translation>
    </message>
    <message>
        <source>没有选中的图片</source>
        <translation>No image is selected</translation>
    </message>
    <message>
        <source>请选择导出目录</source>
        <translation>Choose the export folder</translation>
    </message>
    <message>
        <source>，%1 个序号无图片</source>
        <translation>, %1 indexes without an image</translation>
    </message>
    <message>
        <source>%1：文件不存在或不是资源库</source>
        <translation>%1: no such file, or not a library</translation>
    </message>
    <message>
        <source>%1：缺少索引文件 %2</source>
        <translation>%1: the index file %2 is missing</translation>
    </message>
    <message>
        <source>%1：文件头无法识别</source>
        <translation>%1: the header is not recognised</translation>
    </message>
    <message>
        <source>%1：密码错误</source>
        <translation>%1: wrong password</translation>
    </message>
    <message>
        <source>%1 库只能查看，不能编辑：先转换为 WZL 或 JPK 库再编辑。</source>
        <translation>%1 libraries are only viewed, not edited: convert it to a WZL or JPK library first to edit it.</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>资源浏览</source>
        <translation>Library Viewer</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>替换图片</source>
        <translation>Replace image</translation>
    </message>
    <message>
        <source>插入图片</source>
        <translation>Insert images</translation>
    </message>
    <message>
        <source>追加图片</source>
        <translation>Append images</translation>
    </message>
    <message>
        <source>%1 有未保存的修改，是否保存？</source>
        <translation>%1 has unsaved edits. Save them?</translation>
    </message>
    <message>
        <source>数据超出文件末尾，文件不完整</source>
        <translation>its data runs past the end of the file; the file is incomplete</translation>
    </message>
    <message>
        <source>数据无法解码</source>
        <translation>its data cannot be decoded</translation>
    </message>
    <message>
        <source>位置 0x%1：%2</source>
        <translation>At 0x%1: %2</translation>
    </message>
    <message>
        <source>替换图片(&amp;E)…</source>
        <translation>R&amp;eplace Image…</translation>
    </message>
    <message>
        <source>插入图片(&amp;I)…</source>
        <translation>&amp;Insert Images…</translation>
    </message>
    <message>
        <source>删除图片(&amp;D)</source>
        <translation>&amp;Delete Images</translation>
    </message>
    <message>
        <source>追加图片(&amp;P)…</source>
        <translation>A&amp;ppend Images…</translation>
    </message>
    <message>
        <source>撤销(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>重做(&amp;R)</source>
        <translation>&amp;Redo</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>另存为(&amp;A)…</source>
        <translation>Save &amp;As…</translation>
    </message>
    <message>
        <source>转换为WZL(&amp;W)…</source>
        <translation>Convert to &amp;WZL…</translation>
    </message>
    <message>
        <source>导出选中图片(&amp;E)</source>
        <translation>&amp;Export Selected Images</translation>
    </message>
    <message>
        <source>资源库：%1</source>
        <translation>Library: %1</translation>
    </message>
    <message>
        <source>当前图片：序号 %1</source>
        <translation>Current image: index %1</translation>
    </message>
    <message>
        <source>损坏的图片：序号 %1</source>
        <translation>Damaged image: index %1</translation>
    </message>
    <message>
        <source>文件：%1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>已导出 %1 张图片和 placements.csv 到 %2</source>
        <translation>Exported %1 images and placements.csv to %2</translation>
    </message>
    <message>
        <source>，%1 张损坏的图片没有导出</source>
        <translation>; %1 damaged images not exported</translation>
    </message>
    <message>
        <source>转换为WZL</source>
        <translation>Convert to WZL</translation>
    </message>
    <message>
        <source>正在转换为 WZL：%1 / %2</source>
        <translation>Converting to WZL: %1 / %2</translation>
    </message>
    <message>
        <source>已将 %1 转换为 %2</source>
        <translation>Converted %1 to %2</translation>
    </message>
    <message>
        <source>JPK 资源库 (*.jpk)</source>
        <translation>JPK libraries (*.jpk)</translation>
    </message>
    <message>
        <source>WZL 资源库 (*.wzl)</source>
        <translation>WZL libraries (*.wzl)</translation>
    </message>
    <message>
        <source>不保存(&amp;N)</source>
        <translation>Do&amp;n&apos;t Save</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
</context>
<context>
    <name>orvo::TFormMakeWdat</name>
    <message>
        <source>生成微端资源</source>
        <translation>Micro-Client Resources</translation>
    </message>
    <message>
        <source>资源列表</source>
        <translation>Resources</translation>
    </message>
    <message>
        <source>拖入资源文件，或右键添加</source>
        <translation>Drop resource files here, or right-click to add them</translation>
    </message>
    <message>
        <source>添加文件…</source>
        <translation>Add Files…</translation>
    </message>
    <message>
        <source>选择资源目录</source>
        <translation>Choose Client Folder</translation>
    </message>
    <message>
        <source>删除选中项</source>
        <translation>Remove Selected</translation>
    </message>
    <message>
        <source>导出选中项</source>
        <translation>Export Selected</translation>
    </message>
    <message>
        <source>全部导出</source>
        <translation>Export All</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>请选择资源文件路径</source>
        <translation>Choose the client resource folder</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add Files</translation>
    </message>
    <message>
        <source>资源文件 (*.wzl *.jpk *.map *.wav)</source>
        <translation>Resource files (*.wzl *.jpk *.map *.wav)</translation>
    </message>
    <message>
        <source>导出正在进行。要停止导出并关闭窗口吗？</source>
        <translation>An export is running. Stop it and close the window?</translation>
    </message>
    <message>
        <source>未添加 %1：%2</source>
        <translation>Not added %1: %2</translation>
    </message>
    <message>
        <source>没有文件名</source>
        <translation>no file name</translation>
    </message>
    <message>
        <source>是文件夹：客户端目录请用“选择资源目录”</source>
        <translation>a folder; choose a client folder with Choose Client Folder</translation>
    </message>
    <message>
        <source>已在列表中</source>
        <translation>listed already</translation>
    </message>
    <message>
        <source>是索引文件，请添加它所属的资源库</source>
        <translation>an index file; add the library it belongs to</translation>
    </message>
    <message>
        <source>WIL、WIS资源库不能直接导出，请先转换为WZL</source>
        <translation>WIL and WIS libraries are not exported; convert them to WZL first</translation>
    </message>
    <message>
        <source>不是可以导出的资源（WZL、JPK、地图、声音）</source>
        <translation>not a resource that exports (WZL, JPK, map, sound)</translation>
    </message>
</context>
<context>
    <name>orvo::TMainForm</name>
    <message>
        <source>Orvo微端工具</source>
        <translation>Orvo Micro-Client Tool</translation>
    </message>
    <message>
        <source>WIL,WIS格式转换</source>
        <translation>Convert WIL, WIS</translation>
    </message>
    <message>
        <source>微端资源生成</source>
        <translation>Micro-Client Data</translation>
    </message>
</context>
<context>
    <name>orvo::desktop</name>
    <message>
        <source>提示</source>
        <translation>Password</translation>
    </message>
    <message>
        <source> 输入JPK密码！</source>
        <translation>: enter the JPK password:</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::AnimationControls</name>
    <message>
        <source>动画</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source> 帧/秒</source>
        <translation> frames/s</translation>
    </message>
    <message>
        <source>播放(&amp;P)</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>停止(&amp;O)</source>
        <translation>St&amp;op</translation>
    </message>
    <message>
        <source>从(&amp;F)</source>
        <translation>&amp;From</translation>
    </message>
    <message>
        <source>到(&amp;T)</source>
        <translation>&amp;To</translation>
    </message>
    <message>
        <source>帧率(&amp;M)</source>
        <translation>Fra&amp;me rate</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::ErrorBox</name>
    <message>
        <source>：转换目标就是源资源库本身</source>
        <translation>: the conversion target is the source library itself</translation>
    </message>
    <message>
        <source>无法创建目录</source>
        <translation>cannot create the folder</translation>
    </message>
    <message>
        <source>：无法读取大小</source>
        <translation>: cannot read the size</translation>
    </message>
    <message>
        <source>：无法设置大小</source>
        <translation>: cannot set the size</translation>
    </message>
    <message>
        <source>：文件意外结束</source>
        <translation>: unexpected end of file</translation>
    </message>
    <message>
        <source>：无法打开</source>
        <translation>: cannot open</translation>
    </message>
    <message>
        <source>：无法读取</source>
        <translation>: cannot read</translation>
    </message>
    <message>
        <source>：无法写入</source>
        <translation>: cannot write</translation>
    </message>
    <message>
        <source>：文件不存在</source>
        <translation>: no such file</translation>
    </message>
    <message>
        <source>文件或目录不存在</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>文件系统只读</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>不是文件夹</source>
        <translation>not a folder</translation>
    </message>
    <message>
        <source>是一个文件夹</source>
        <translation>is a folder</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>the file exists</translation>
    </message>
    <message>
        <source>Orvo微端工具</source>
        <translation>Orvo Micro-Client Tool</translation>
    </message>
    <message>
        <source>操作未能完成。</source>
        <translation>The command could not be completed.</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>另一个任务正在写入 %1，请等它结束后再试</source>
        <translation>Another run is writing into %1; try again when it has ended</translation>
    </message>
    <message>
        <source>%1：不是PNG文件</source>
        <translation>%1: not a PNG file</translation>
    </message>
    <message>
        <source>%1：第 %2 张图片已损坏</source>
        <translation>%1: image %2 is damaged</translation>
    </message>
    <message>
        <source>文件：%1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>图片：%1</source>
        <translation>Image: %1</translation>
    </message>
    <message>
        <source>位置：0x%1</source>
        <translation>Position: 0x%1</translation>
    </message>
    <message>
        <source>原因：%1</source>
        <translation>Cause: %1</translation>
    </message>
    <message>
        <source>：修改已保存，但整理资源库（去掉不再使用的数据）失败：</source>
        <translation>: the edit is saved, but compacting the library failed: </translation>
    </message>
    <message>
        <source>：文件是只读的，请先允许写入再修改资源库</source>
        <translation>: the file is read-only; make it writable to edit the library</translation>
    </message>
    <message>
        <source>：密码打不开这个资源库</source>
        <translation>: the password does not open this library</translation>
    </message>
    <message>
        <source>：上次中断的修改已完成</source>
        <translation>: an interrupted edit was finished</translation>
    </message>
    <message>
        <source>：无法在此写入</source>
        <translation>: cannot write here</translation>
    </message>
    <message>
        <source> 记录的修改所针对的文件已不在（资源库在那之后被改动或恢复过）</source>
        <translation> names an edit of files that are no longer there (the library was changed or restored since)</translation>
    </message>
    <message>
        <source> 不是这种资源库的修改日志</source>
        <translation> is not a journal of a library of this kind</translation>
    </message>
    <message>
        <source> 不是本程序的修改日志</source>
        <translation> is not an edit journal of this system</translation>
    </message>
    <message>
        <source>；已改名为 </source>
        <translation>; it was set aside as </translation>
    </message>
    <message>
        <source> 放在一边，资源库保持原样</source>
        <translation> and the library left as it is</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::ImagePanels</name>
    <message>
        <source>图片信息</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>p&amp;x</source>
        <translation>p&amp;x</translation>
    </message>
    <message>
        <source>p&amp;y</source>
        <translation>p&amp;y</translation>
    </message>
    <message>
        <source>原始大小</source>
        <translation>Actual Size</translation>
    </message>
    <message>
        <source>绘制位置（十字为绘制点）</source>
        <translation>Where the Game Draws It (the cross is the drawing point)</translation>
    </message>
    <message>
        <source>缩放(&amp;Z)</source>
        <translation>&amp;Zoom</translation>
    </message>
    <message>
        <source>序号 %1</source>
        <translation>Index %1</translation>
    </message>
    <message>
        <source>序号 -</source>
        <translation>Index -</translation>
    </message>
    <message>
        <source>尺寸 %1 × %2</source>
        <translation>Size %1 × %2</translation>
    </message>
    <message>
        <source>位深 %1，带透明通道</source>
        <translation>Bits %1, with an alpha plane</translation>
    </message>
    <message>
        <source>位深 %1</source>
        <translation>Bits %1</translation>
    </message>
    <message>
        <source>无图片</source>
        <translation>No image</translation>
    </message>
    <message>
        <source>图片已损坏</source>
        <translation>Damaged image</translation>
    </message>
    <message>
        <source>图片已损坏，无法显示。
%1</source>
        <translation>The image is damaged and cannot be shown.
%1</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::LibraryEdits</name>
    <message>
        <source>%1：资源库在打开之后被其他程序改动过，修改没有保存。请重新打开后再编辑。</source>
        <translation>%1: another program changed the library after it was opened; the edits were not saved. Open it again to edit it.</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::LibraryImageModel</name>
    <message>
        <source> 损坏</source>
        <translation> damaged</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::LogLines</name>
    <message>
        <source>------------------转换资源完毕------------------</source>
        <translation>------------------Conversion finished------------------</translation>
    </message>
    <message>
        <source>------------------资源导出完毕------------------</source>
        <translation>--------------------Export finished--------------------</translation>
    </message>
    <message>
        <source>---------------------已停止---------------------</source>
        <translation>-----------------------Stopped-----------------------</translation>
    </message>
    <message>
        <source>正在转换资源 %1</source>
        <translation>Converting %1</translation>
    </message>
    <message>
        <source>转换资源 %1 ok</source>
        <translation>Converted %1 ok</translation>
    </message>
    <message>
        <source>资源异常读取失败 %1</source>
        <translation>Cannot read the library %1</translation>
    </message>
    <message>
        <source>正在导出资源 %1</source>
        <translation>Exporting %1</translation>
    </message>
    <message>
        <source>导出资源 %1 ok.</source>
        <translation>Exported %1 ok.</translation>
    </message>
    <message>
        <source>%1 密码错误或资源文件异常！</source>
        <translation>%1: wrong password or damaged library!</translation>
    </message>
    <message>
        <source>%1 中有 %2 个 WIL/WIS 资源未导出（只导出 WZL 和 JPK）：请先用“资源格式转换”或 orvo convert --to wzl 转换为 WZL 后再导出</source>
        <translation>%2 WIL/WIS libraries in %1 were not exported (only WZL and JPK are): convert them to WZL first with &quot;Library Conversion&quot; or orvo convert --to wzl, then export</translation>
    </message>
    <message>
        <source>导出更新：新增 %1 个文件，修改 %2 个，删除 %3 个，未变 %4 个</source>
        <translation>Export update: %1 files added, %2 changed, %3 removed, %4 unchanged</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::OutputFolderRow</name>
    <message>
        <source>输出目录：</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>更改…</source>
        <translation>Change…</translation>
    </message>
    <message>
        <source>打开输出目录</source>
        <translation>Open Output Folder</translation>
    </message>
    <message>
        <source>请选择输出目录</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>无法创建输出目录 %1</source>
        <translation>Cannot create the output folder %1</translation>
    </message>
    <message>
        <source>无法在文件管理器中打开 %1</source>
        <translation>Cannot open %1 in the file manager</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::Startup</name>
    <message>
        <source>工作目录 %1 不能写入文件，JPK密码列表在 %2</source>
        <translation>The working folder %1 takes no files; the JPK password list is %2</translation>
    </message>
    <message>
        <source>工作目录 %1 不能写入文件，输出目录默认在 %2 中</source>
        <translation>The working folder %1 takes no files; the output folders are in %2 by default</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::ToolWindow</name>
    <message>
        <source>%1% - %2</source>
        <translation>%1% - %2</translation>
    </message>
    <message>
        <source>运行尚未结束。要停止它并关闭窗口吗？</source>
        <translation>A run is in progress. Stop it and close the window?</translation>
    </message>
</context>
<context>
    <name>orvo::desktop::ViewerEditor</name>
    <message>
        <source>%1：图片大于 32767 × 32767 像素，资源库存不下</source>
        <translation>%1: the picture is larger than 32767 × 32767 pixels, which a library cannot hold</translation>
    </message>
    <message>
        <source>%1：图片的宽或高不足 2 像素，资源库不保存这样的图片，它会成为空位</source>
        <translation>%1: the picture is narrower or lower than 2 pixels; a library keeps no pixels for such a picture, so it would be an empty slot</translation>
    </message>
    <message>
        <source>替换序号 %1 的图片</source>
        <translation>Replace the image at index %1</translation>
    </message>
    <message>
        <source>序号 %1 已替换为 %2</source>
        <translation>Index %1 replaced with %2</translation>
    </message>
    <message>
        <source>（颜色超出原来的 %1 位，存为 %2 位）</source>
        <translation> (its colours do not fit the former %1 bits; stored at %2 bits)</translation>
    </message>
    <message>
        <source>追加 %1 张图片</source>
        <translation>Append %1 images</translation>
    </message>
    <message>
        <source>在序号 %1 插入 %2 张图片</source>
        <translation>Insert %2 images at index %1</translation>
    </message>
    <message>
        <source>已追加 %1 张图片，从序号 %2 起</source>
        <translation>Images appended: %1, from index %2</translation>
    </message>
    <message>
        <source>已在序号 %2 插入 %1 张图片，其后的图片序号后移</source>
        <translation>Images inserted at index %2: %1; the later images move up</translation>
    </message>
    <message>
        <source>删除 %1 张图片</source>
        <translation>Delete %1 images</translation>
    </message>
    <message>
        <source>已删除 %1 张图片，序号不变</source>
        <translation>Images deleted: %1; the numbers stay</translation>
    </message>
    <message>
        <source>序号 %1 没有图片，也就没有绘制位置</source>
        <translation>Index %1 has no image, so it has no drawing offset</translation>
    </message>
    <message>
        <source>移动序号 %1 的图片</source>
        <translation>Move the image at index %1</translation>
    </message>
    <message>
        <source>序号 %1 的绘制位置改为 %2, %3</source>
        <translation>Drawing offset of index %1 set to %2, %3</translation>
    </message>
    <message>
        <source>已撤销：%1</source>
        <translation>Undone: %1</translation>
    </message>
    <message>
        <source>已重做：%1</source>
        <translation>Redone: %1</translation>
    </message>
    <message>
        <source>已保存 %1，共 %2 张图片</source>
        <translation>Saved %1, %2 images</translation>
    </message>
    <message>
        <source>；已整理，释放 %1 字节</source>
        <translation>; compacted, %1 bytes freed</translation>
    </message>
    <message>
        <source>%1 没有未保存的修改</source>
        <translation>%1 has no unsaved edits</translation>
    </message>
    <message>
        <source>已另存为 %1，共 %2 张图片</source>
        <translation>Saved as %1, %2 images</translation>
    </message>
    <message>
        <source>%1：有些颜色超出 16 位（5-6-5）能表示的范围，已换为最接近的颜色。</source>
        <translation>%1: some colours are beyond what 16 bits (5-6-5) hold; they were changed to the nearest ones.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>修改已保存，但有以下情况：</source>
        <translation>The edits are saved, but:</translation>
    </message>
</context>
</TS>
