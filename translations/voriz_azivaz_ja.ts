<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>FilePicker</name>
    <message>
        <source>Folder</source>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ファイル</translation>
    </message>
    <message>
        <source>%1 File</source>
        <translation>%1 ファイル</translation>
    </message>
</context>
<context>
    <name>MessageCatalogue</name>
    <message>
        <source>Initialization failure.</source>
        <translation>初期化に失敗しました。</translation>
    </message>
    <message>
        <source>Unable to connect to the server.</source>
        <translation>サーバーに接続できません。</translation>
    </message>
    <message>
        <source>Unable to disconnect from the server.</source>
        <translation>サーバーから切断できません。</translation>
    </message>
    <message>
        <source>Unable to connect to the database.</source>
        <translation>データベースに接続できません。</translation>
    </message>
    <message>
        <source>Unable to disconnect from the database.</source>
        <translation>データベースから切断できません。</translation>
    </message>
    <message>
        <source>Unable to create the database.</source>
        <translation>データベースを作成できません。</translation>
    </message>
    <message>
        <source>Unable to drop the database.</source>
        <translation>データベースを削除できません。</translation>
    </message>
    <message>
        <source>Unable to start a transaction.</source>
        <translation>トランザクションを開始できません。</translation>
    </message>
    <message>
        <source>Unable to commit the transaction.</source>
        <translation>トランザクションをコミットできません。</translation>
    </message>
    <message>
        <source>Unable to roll back the transaction.</source>
        <translation>トランザクションをロールバックできません。</translation>
    </message>
    <message>
        <source>Unable to prepare the statement.</source>
        <translation>SQL 文を準備できません。</translation>
    </message>
    <message>
        <source>Unable to execute the statement.</source>
        <translation>SQL 文を実行できません。</translation>
    </message>
    <message>
        <source>Unable to open the query.</source>
        <translation>問い合わせを開けません。</translation>
    </message>
    <message>
        <source>Unable to retrieve the database properties.</source>
        <translation>データベースのプロパティを取得できません。</translation>
    </message>
    <message>
        <source>Unable to change the database properties.</source>
        <translation>データベースのプロパティを変更できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of databases.</source>
        <translation>データベースの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of tables.</source>
        <translation>テーブルの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of domains.</source>
        <translation>ドメインの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of views.</source>
        <translation>ビューの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of users.</source>
        <translation>ユーザーの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to add the user.</source>
        <translation>ユーザーを追加できません。</translation>
    </message>
    <message>
        <source>Unable to modify the user.</source>
        <translation>ユーザーを変更できません。</translation>
    </message>
    <message>
        <source>Unable to delete the user.</source>
        <translation>ユーザーを削除できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve the database statistics.</source>
        <translation>データベースの統計情報を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of roles.</source>
        <translation>ロールの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to grant the privilege.</source>
        <translation>権限を付与できません。</translation>
    </message>
    <message>
        <source>Unable to revoke the privilege.</source>
        <translation>権限を取り消せません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of privileges.</source>
        <translation>権限の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of procedures.</source>
        <translation>プロシージャの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of functions.</source>
        <translation>外部関数の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of generators.</source>
        <translation>ジェネレータの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of exceptions.</source>
        <translation>例外の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of blob filters.</source>
        <translation>BLOBフィルタの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of columns.</source>
        <translation>列の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of indices.</source>
        <translation>インデックスの一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of referential constraints.</source>
        <translation>参照制約の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of unique constraints.</source>
        <translation>一意制約の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of check constraints.</source>
        <translation>チェック制約の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of triggers.</source>
        <translation>トリガーの一覧を取得できません。</translation>
    </message>
    <message>
        <source>An error occured while attempting to extract metadata information.</source>
        <translation>メタデータの取り出し中にエラーが発生しました。</translation>
    </message>
    <message>
        <source>Unable to retrieve the server log.</source>
        <translation>サーバーのログを取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve the server properties.</source>
        <translation>サーバーのプロパティを取得できません。</translation>
    </message>
    <message>
        <source>Unable to back up the database.</source>
        <translation>データベースをバックアップできません。</translation>
    </message>
    <message>
        <source>Unable to restore the database.</source>
        <translation>データベースを復元できません。</translation>
    </message>
    <message>
        <source>SQL Error</source>
        <translation>SQL の実行でエラーが発生しました。</translation>
    </message>
    <message>
        <source>Unable to validate the database.</source>
        <translation>データベースを検証できません。</translation>
    </message>
    <message>
        <source>Unable to sweep the database.</source>
        <translation>データベースをスイープできません。</translation>
    </message>
    <message>
        <source>Unable to shut down the database.</source>
        <translation>データベースをシャットダウンできません。</translation>
    </message>
    <message>
        <source>Unable to bring the database online.</source>
        <translation>データベースをオンラインにできません。</translation>
    </message>
    <message>
        <source>Unable to set the SQL dialect.</source>
        <translation>SQL ダイアレクトを設定できません。</translation>
    </message>
    <message>
        <source>Unable to change the number of page buffers.</source>
        <translation>ページバッファ数を変更できません。</translation>
    </message>
    <message>
        <source>Unable to change the forced writes setting.</source>
        <translation>強制書き込みの設定を変更できません。</translation>
    </message>
    <message>
        <source>Unable to load the script file.</source>
        <translation>スクリプトファイルを読み込めません。</translation>
    </message>
    <message>
        <source>Unable to save the script file.</source>
        <translation>スクリプトファイルを保存できません。</translation>
    </message>
    <message>
        <source>Unable to save the output file.</source>
        <translation>出力ファイルを保存できません。</translation>
    </message>
    <message>
        <source>Unable to display blob.  The format is not graphical.</source>
        <translation>BLOB を表示できません。画像の形式ではありません。</translation>
    </message>
    <message>
        <source>Unable to display the blob as text.</source>
        <translation>BLOB をテキストとして表示できません。</translation>
    </message>
    <message>
        <source>Error occured opening file.</source>
        <translation>ファイルを開くときにエラーが発生しました。</translation>
    </message>
    <message>
        <source>Unable to read the configuration file.</source>
        <translation>設定ファイルを読み込めません。</translation>
    </message>
    <message>
        <source>Unable to write the configuration file.</source>
        <translation>設定ファイルに書き込めません。</translation>
    </message>
    <message>
        <source>The database file name is not valid.</source>
        <translation>データベースファイル名が正しくありません。</translation>
    </message>
    <message>
        <source>The server name is not valid.</source>
        <translation>サーバー名が正しくありません。</translation>
    </message>
    <message>
        <source>The user name or password is not valid.</source>
        <translation>ユーザー名またはパスワードが正しくありません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of dependencies.</source>
        <translation>依存関係の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve properties for the object</source>
        <translation>オブジェクトのプロパティを取得できません。</translation>
    </message>
    <message>
        <source>Unable to retrieve a list of permissions.</source>
        <translation>権限の一覧を取得できません。</translation>
    </message>
    <message>
        <source>Insufficient rights for this operation.</source>
        <translation>この操作を行う権限がありません。</translation>
    </message>
    <message>
        <source>The database is already connected.</source>
        <translation>データベースはすでに接続されています。</translation>
    </message>
    <message>
        <source>The object is not available in this database.</source>
        <translation>このデータベースにはそのオブジェクトがありません。</translation>
    </message>
    <message>
        <source>The changes have not been saved.</source>
        <translation>変更は保存されていません。</translation>
    </message>
    <message>
        <source>The operation was cancelled.</source>
        <translation>操作は取り消されました。</translation>
    </message>
    <message>
        <source>The file name specified may contain a server name.<byte value="xd"/>
Some operations may not work correctly.</source>
        <translation>指定されたファイル名にはサーバー名が含まれている可能性があります。
一部の操作が正しく動作しないことがあります。</translation>
    </message>
    <message>
        <source>The operation completed.</source>
        <translation>操作が完了しました。</translation>
    </message>
    <message>
        <source>Database connected.</source>
        <translation>データベースに接続しました。</translation>
    </message>
    <message>
        <source>Database disconnected.</source>
        <translation>データベースから切断しました。</translation>
    </message>
    <message>
        <source>Database created.</source>
        <translation>データベースを作成しました。</translation>
    </message>
    <message>
        <source>Database backup done.</source>
        <translation>データベースのバックアップが完了しました。</translation>
    </message>
    <message>
        <source>Database restore done.</source>
        <translation>データベースの復元が完了しました。</translation>
    </message>
    <message>
        <source>Transaction committed.</source>
        <translation>トランザクションをコミットしました。</translation>
    </message>
    <message>
        <source>SQL script done.</source>
        <translation>SQL スクリプトの実行が完了しました。</translation>
    </message>
    <message>
        <source>Transaction rolled back.</source>
        <translation>トランザクションをロールバックしました。</translation>
    </message>
    <message>
        <source>An unknown error attempting to open a file on the server.</source>
        <translation>サーバー上のファイルを開くときに不明なエラーが発生しました。</translation>
    </message>
    <message>
        <source>A user name and password are required.</source>
        <translation>ユーザー名とパスワードが必要です。</translation>
    </message>
    <message>
        <source>Unable to open the security database.</source>
        <translation>セキュリティデータベースを開けません。</translation>
    </message>
    <message>
        <source>The user name must not be empty.</source>
        <translation>ユーザー名を入力してください。</translation>
    </message>
    <message>
        <source>The password must not be empty.</source>
        <translation>パスワードを入力してください。</translation>
    </message>
    <message>
        <source>Unable to open the backup file.</source>
        <translation>バックアップファイルを開けません。</translation>
    </message>
    <message>
        <source>The database could not be restored from the backup file.</source>
        <translation>バックアップファイルからデータベースを復元できませんでした。</translation>
    </message>
    <message>
        <source>Unable to read the security database.</source>
        <translation>セキュリティデータベースを読み込めません。</translation>
    </message>
    <message>
        <source>Unable to add the user to the security database.</source>
        <translation>セキュリティデータベースにユーザーを追加できません。</translation>
    </message>
    <message>
        <source>Unable to modify the user in the security database.</source>
        <translation>セキュリティデータベースのユーザーを変更できません。</translation>
    </message>
    <message>
        <source>Unable to delete the user from the security database.</source>
        <translation>セキュリティデータベースからユーザーを削除できません。</translation>
    </message>
    <message>
        <source>The user name is not valid.</source>
        <translation>ユーザー名が正しくありません。</translation>
    </message>
    <message>
        <source>The information for the user was not found.</source>
        <translation>ユーザーの情報が見つかりません。</translation>
    </message>
    <message>
        <source>The user name is too long.</source>
        <translation>ユーザー名が長すぎます。</translation>
    </message>
    <message>
        <source>The password is too long.</source>
        <translation>パスワードが長すぎます。</translation>
    </message>
    <message>
        <source>The user already exists.</source>
        <translation>そのユーザーはすでに存在します。</translation>
    </message>
    <message>
        <source>An Unknown Error Occured</source>
        <translation>不明なエラーが発生しました。</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
</context>
<context>
    <name>TdmMain</name>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>型</translation>
    </message>
    <message>
        <source>Character Set</source>
        <translation>文字セット</translation>
    </message>
    <message>
        <source>Collation</source>
        <translation>照合順序</translation>
    </message>
    <message>
        <source>Default Value</source>
        <translation>既定値</translation>
    </message>
    <message>
        <source>Allow Nulls</source>
        <translation>NULL 許可</translation>
    </message>
    <message>
        <source>Can Defer</source>
        <translation>遅延可能</translation>
    </message>
    <message>
        <source>Initially Deferred</source>
        <translation>初期遅延</translation>
    </message>
    <message>
        <source>Match Option</source>
        <translation>一致条件</translation>
    </message>
    <message>
        <source>Update Rule</source>
        <translation>更新時</translation>
    </message>
    <message>
        <source>Delete Rule</source>
        <translation>削除時</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>インデックス</translation>
    </message>
    <message>
        <source>Reference Table</source>
        <translation>参照先テーブル</translation>
    </message>
    <message>
        <source>Unique</source>
        <translation>一意</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>降順</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>有効</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>引数</translation>
    </message>
    <message>
        <source>Input/Output</source>
        <translation>入出力</translation>
    </message>
    <message>
        <source>Owner</source>
        <translation>所有者</translation>
    </message>
    <message>
        <source>Member</source>
        <translation>メンバー</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>No</source>
        <translation>いいえ</translation>
    </message>
    <message>
        <source>YES</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>NO</source>
        <translation>いいえ</translation>
    </message>
    <message>
        <source>InActive</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>Not Available</source>
        <translation>（ソースなし）</translation>
    </message>
    <message>
        <source>FULL</source>
        <translation>完全一致</translation>
    </message>
    <message>
        <source>SIMPLE</source>
        <translation>単純一致</translation>
    </message>
    <message>
        <source>PARTIAL</source>
        <translation>部分一致</translation>
    </message>
    <message>
        <source>RESTRICT</source>
        <translation>制限する</translation>
    </message>
    <message>
        <source>CASCADE</source>
        <translation>連動する</translation>
    </message>
    <message>
        <source>SET NULL</source>
        <translation>NULL にする</translation>
    </message>
    <message>
        <source>SET DEFAULT</source>
        <translation>既定値にする</translation>
    </message>
    <message>
        <source>NO ACTION</source>
        <translation>何もしない</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>入力</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>出力</translation>
    </message>
    <message>
        <source>Parameter %1</source>
        <translation>引数 %1</translation>
    </message>
    <message>
        <source>BEFORE %1</source>
        <translation>%1前</translation>
    </message>
    <message>
        <source>AFTER %1</source>
        <translation>%1後</translation>
    </message>
    <message>
        <source> OR </source>
        <translation>・</translation>
    </message>
    <message>
        <source>INSERT</source>
        <translation>挿入</translation>
    </message>
    <message>
        <source>UPDATE</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>DELETE</source>
        <translation>削除</translation>
    </message>
</context>
<context>
    <name>voriz::TIBTable</name>
    <message>
        <source>&lt;null&gt;</source>
        <translation>（値なし）</translation>
    </message>
    <message>
        <source>(blob)</source>
        <translation>（空のバイナリ）</translation>
    </message>
    <message>
        <source>(BLOB)</source>
        <translation>（バイナリ）</translation>
    </message>
    <message>
        <source>(memo)</source>
        <translation>（空のテキスト）</translation>
    </message>
    <message>
        <source>(MEMO)</source>
        <translation>（テキスト）</translation>
    </message>
    <message>
        <source>(ARRAY)</source>
        <translation>（配列）</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
</context>
<context>
    <name>voriz::TfrmMessage</name>
    <message>
        <source>&amp;OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Detail Message:</source>
        <translation>詳細:</translation>
    </message>
</context>
<context>
    <name>voriz::TfrmObjectView</name>
    <message>
        <source>frmObjectView</source>
        <translation>データベースオブジェクト</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>プロパティ</translation>
    </message>
    <message>
        <source>Metadata</source>
        <translation>メタデータ</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>権限</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>Dependencies</source>
        <translation>依存関係</translation>
    </message>
    <message>
        <source>Properties for: %1</source>
        <translation>%1 のプロパティ</translation>
    </message>
    <message>
        <source>%1 is unknown</source>
        <translation>%1 は表示できない種類のデータです。</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>このレコードを削除しますか？</translation>
    </message>
    <message>
        <source>Show &amp;Dependent Objects</source>
        <translation>依存しているオブジェクト(&amp;D)</translation>
    </message>
    <message>
        <source>Displays objects which depend on the currently selected object</source>
        <translation>選択中のオブジェクトに依存しているオブジェクトを表示します</translation>
    </message>
    <message>
        <source>Show Depended &amp;On Objects</source>
        <translation>依存先のオブジェクト(&amp;O)</translation>
    </message>
    <message>
        <source>Shows the objects the current object depends on</source>
        <translation>選択中のオブジェクトが依存しているオブジェクトを表示します</translation>
    </message>
    <message>
        <source>Object</source>
        <translation>オブジェクト</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>参照</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>挿入</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Reference</source>
        <translation>外部参照</translation>
    </message>
    <message>
        <source>Execute</source>
        <translation>実行</translation>
    </message>
    <message>
        <source>Member Of</source>
        <translation>メンバー</translation>
    </message>
    <message>
        <source>This permission includes GRANT OPTION</source>
        <translation>この権限は他のユーザーに与えることもできます（GRANT OPTION）</translation>
    </message>
    <message>
        <source>Y</source>
        <translation>○</translation>
    </message>
    <message>
        <source>Domains</source>
        <translation>ドメイン</translation>
    </message>
    <message>
        <source>Tables</source>
        <translation>テーブル</translation>
    </message>
    <message>
        <source>Procedures</source>
        <translation>プロシージャ</translation>
    </message>
    <message>
        <source>Functions</source>
        <translation>外部関数</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>例外</translation>
    </message>
    <message>
        <source>Generators</source>
        <translation>ジェネレータ</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>BLOBフィルタ</translation>
    </message>
    <message>
        <source>&amp;Check Constraint:</source>
        <translation>チェック制約(&amp;C):</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>列</translation>
    </message>
    <message>
        <source>Show Columns for the table</source>
        <translation>テーブルの列を表示</translation>
    </message>
    <message>
        <source>Triggers</source>
        <translation>トリガー</translation>
    </message>
    <message>
        <source>Show triggers for the table</source>
        <translation>テーブルのトリガーを表示</translation>
    </message>
    <message>
        <source>Check Constraints</source>
        <translation>チェック制約</translation>
    </message>
    <message>
        <source>Show Check Constraints</source>
        <translation>チェック制約を表示</translation>
    </message>
    <message>
        <source>Indexes</source>
        <translation>インデックス</translation>
    </message>
    <message>
        <source>Show indexes</source>
        <translation>インデックスを表示</translation>
    </message>
    <message>
        <source>Unique Constraints</source>
        <translation>一意制約</translation>
    </message>
    <message>
        <source>Show unique constraints for the table</source>
        <translation>テーブルの一意制約を表示</translation>
    </message>
    <message>
        <source>Referential Constraints</source>
        <translation>参照制約</translation>
    </message>
    <message>
        <source>Show referential constraints</source>
        <translation>参照制約を表示</translation>
    </message>
    <message>
        <source>&amp;Module Name:</source>
        <translation>モジュール名(&amp;M):</translation>
    </message>
    <message>
        <source>&amp;Entrypoint:</source>
        <translation>エントリポイント(&amp;E):</translation>
    </message>
    <message>
        <source>&amp;Returns:</source>
        <translation>戻り値(&amp;R):</translation>
    </message>
    <message>
        <source>Exception &amp;Number:</source>
        <translation>例外番号(&amp;N):</translation>
    </message>
    <message>
        <source>Exception &amp;Message:</source>
        <translation>例外メッセージ(&amp;M):</translation>
    </message>
    <message>
        <source>Generator &amp;ID:</source>
        <translation>ジェネレータID(&amp;I):</translation>
    </message>
    <message>
        <source>Current &amp;Value:</source>
        <translation>現在値(&amp;V):</translation>
    </message>
    <message>
        <source>&amp;Input SubType:</source>
        <translation>入力サブタイプ(&amp;I):</translation>
    </message>
    <message>
        <source>&amp;Output SubType:</source>
        <translation>出力サブタイプ(&amp;O):</translation>
    </message>
</context>
</TS>
