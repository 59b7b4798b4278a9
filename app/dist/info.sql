-- The article database the program ships with as "info.dll". The program only
-- adds rows to info and reads both tables; it never creates this file.
CREATE TABLE info (
  title      TEXT NOT NULL DEFAULT '',
  URL        TEXT NOT NULL DEFAULT '',
  content    TEXT NOT NULL DEFAULT '',
  type       TEXT NOT NULL DEFAULT '',
  note       TEXT NOT NULL DEFAULT '',
  InsertTime TEXT NOT NULL DEFAULT '', -- "yyyy-MM-dd HH:mm:ss", so text order is time order
  fUser      TEXT NOT NULL DEFAULT ''
);
-- Repeated synchronisations deliver the same articles again; one row per address.
CREATE UNIQUE INDEX info_url ON info (URL);
-- The page lists the newest 100 of a category, or of one user's in a category.
CREATE INDEX info_type_time ON info (type, InsertTime);
CREATE INDEX info_user_type_time ON info (fUser, type, InsertTime);

CREATE TABLE type (type TEXT NOT NULL);
INSERT INTO type (type) VALUES ('饮食'), ('运动'), ('药物');
