// The maker's values, fixed when the program is built (override with -D).
#pragma once

#ifndef VEMRA_COMPANY_NAME
#define VEMRA_COMPANY_NAME "维姆拉软件有限公司"
#endif
#ifndef VEMRA_COMPANY_PHONE
#define VEMRA_COMPANY_PHONE "010-00000000"
#endif
#ifndef VEMRA_COMPANY_FAX
#define VEMRA_COMPANY_FAX "010-00000001"
#endif
#ifndef VEMRA_MAKER_HOST
#define VEMRA_MAKER_HOST "www.vemra.example"
#endif
// Built-in gateway hosts; VEMRA_HOSTS (comma-separated host:port) replaces them at run time.
#ifndef VEMRA_GATEWAY_HOST1
#define VEMRA_GATEWAY_HOST1 "gw1.vemra.example"
#endif
#ifndef VEMRA_GATEWAY_HOST2
#define VEMRA_GATEWAY_HOST2 "gw2.vemra.example"
#endif
#ifndef VEMRA_GATEWAY_DEFAULT_HOST
#define VEMRA_GATEWAY_DEFAULT_HOST "gw1.vemra.example"
#endif
