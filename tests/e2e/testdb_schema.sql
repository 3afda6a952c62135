-- The production database of the tests: the three tables the update program uses.
-- A MAC address can be recorded in the finished products only once. The serial-number
-- pool's record id is given by the server on insert and every new row gets an id above
-- every id present, also above ids an update has raised.
CREATE DATABASE product;
USE product;

CREATE TABLE pool_mac (
  mac_address VARCHAR(32) NOT NULL PRIMARY KEY,
  serial_number VARCHAR(16) NULL,
  timestamp DATETIME NULL
) ENGINE=InnoDB;

CREATE TABLE products_mac (
  mac_address VARCHAR(17) NOT NULL,
  generic_part_number VARCHAR(32) NOT NULL,
  serial_number VARCHAR(16) NOT NULL,
  timestamp DATETIME NOT NULL,
  port INT NULL,
  UNIQUE KEY one_row_per_mac (mac_address),
  KEY by_serial (serial_number)
) ENGINE=InnoDB;

CREATE TABLE pool_serial_number (
  unique_record_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  sn_yr CHAR(2) NOT NULL,
  sn_day_of_year CHAR(3) NOT NULL,
  sn_accession_number CHAR(3) NULL,
  serial_number VARCHAR(16) NOT NULL
) ENGINE=InnoDB;
