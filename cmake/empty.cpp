// keeps every library non-empty
