#pragma once
// Every WebKit, JavaScriptCore and libsoup call the Linux backend makes, as
// X(return type, name, (parameters), (arguments)). The program forwards each
// to the library it loads at run time (web_engine_late.cpp); the Debian
// package takes its dependencies from a program that links them all
// (packaging/debian/web_engine_probe.cpp). A call missing from the list
// shows as WebKit among the program's needed libraries again.

#include <webkit2/webkit2.h>

// clang-format off
#define PELKORA_WEB_ENGINE_CALLS(X) \
    X(GType, jsc_context_get_type, (void), ()) \
    X(JSCContext*, jsc_value_get_context, (JSCValue* value), (value)) \
    X(gboolean, jsc_value_is_string, (JSCValue* value), (value)) \
    X(JSCValue*, jsc_value_new_string, (JSCContext* context, const char* string), (context, string)) \
    X(char*, jsc_value_to_json, (JSCValue* value, guint indent), (value, indent)) \
    X(char*, jsc_value_to_string, (JSCValue* value), (value)) \
    X(void, soup_message_headers_append, (SoupMessageHeaders* headers, const char* name, const char* value), \
      (headers, name, value)) \
    X(SoupMessageHeaders*, soup_message_headers_new, (SoupMessageHeadersType type), (type)) \
    X(void, soup_message_headers_replace, (SoupMessageHeaders* headers, const char* name, const char* value), \
      (headers, name, value)) \
    X(GList*, webkit_context_menu_get_items, (WebKitContextMenu* menu), (menu)) \
    X(guint, webkit_context_menu_get_n_items, (WebKitContextMenu* menu), (menu)) \
    X(WebKitContextMenuAction, webkit_context_menu_item_get_stock_action, (WebKitContextMenuItem* item), (item)) \
    X(void, webkit_context_menu_remove, (WebKitContextMenu* menu, WebKitContextMenuItem* item), (menu, item)) \
    X(WebKitURIRequest*, webkit_navigation_action_get_request, (WebKitNavigationAction* action), (action)) \
    X(WebKitNavigationAction*, webkit_navigation_policy_decision_get_navigation_action, \
      (WebKitNavigationPolicyDecision* decision), (decision)) \
    X(GType, webkit_navigation_policy_decision_get_type, (void), ()) \
    X(void, webkit_policy_decision_ignore, (WebKitPolicyDecision* decision), (decision)) \
    X(void, webkit_policy_decision_use, (WebKitPolicyDecision* decision), (decision)) \
    X(WebKitScriptMessageReply*, webkit_script_message_reply_ref, (WebKitScriptMessageReply* reply), (reply)) \
    X(void, webkit_script_message_reply_return_error_message, \
      (WebKitScriptMessageReply* reply, const char* message), (reply, message)) \
    X(void, webkit_script_message_reply_return_value, (WebKitScriptMessageReply* reply, JSCValue* value), \
      (reply, value)) \
    X(void, webkit_script_message_reply_unref, (WebKitScriptMessageReply* reply), (reply)) \
    X(void, webkit_security_manager_register_uri_scheme_as_secure, \
      (WebKitSecurityManager* manager, const gchar* scheme), (manager, scheme)) \
    X(GType, webkit_settings_get_type, (void), ()) \
    X(const gchar*, webkit_uri_request_get_uri, (WebKitURIRequest* request), (request)) \
    X(void, webkit_uri_scheme_request_finish_error, (WebKitURISchemeRequest* request, GError* error), \
      (request, error)) \
    X(void, webkit_uri_scheme_request_finish_with_response, \
      (WebKitURISchemeRequest* request, WebKitURISchemeResponse* response), (request, response)) \
    X(const gchar*, webkit_uri_scheme_request_get_uri, (WebKitURISchemeRequest* request), (request)) \
    X(WebKitURISchemeResponse*, webkit_uri_scheme_response_new, (GInputStream* stream, gint64 length), \
      (stream, length)) \
    X(void, webkit_uri_scheme_response_set_content_type, \
      (WebKitURISchemeResponse* response, const gchar* type), (response, type)) \
    X(void, webkit_uri_scheme_response_set_http_headers, \
      (WebKitURISchemeResponse* response, SoupMessageHeaders* headers), (response, headers)) \
    X(void, webkit_uri_scheme_response_set_status, \
      (WebKitURISchemeResponse* response, guint status, const gchar* reason), (response, status, reason)) \
    X(GType, webkit_user_content_manager_get_type, (void), ()) \
    X(WebKitUserContentManager*, webkit_user_content_manager_new, (void), ()) \
    X(gboolean, webkit_user_content_manager_register_script_message_handler, \
      (WebKitUserContentManager* manager, const gchar* name), (manager, name)) \
    X(gboolean, webkit_user_content_manager_register_script_message_handler_with_reply, \
      (WebKitUserContentManager* manager, const char* name, const char* world), (manager, name, world)) \
    X(void, webkit_user_content_manager_unregister_script_message_handler, \
      (WebKitUserContentManager* manager, const gchar* name), (manager, name)) \
    X(WebKitSecurityManager*, webkit_web_context_get_security_manager, (WebKitWebContext* context), (context)) \
    X(WebKitWebContext*, webkit_web_context_new_ephemeral, (void), ()) \
    X(void, webkit_web_context_register_uri_scheme, \
      (WebKitWebContext* context, const gchar* scheme, WebKitURISchemeRequestCallback callback, gpointer data, \
       GDestroyNotify destroy), \
      (context, scheme, callback, data, destroy)) \
    X(void, webkit_web_context_set_cache_model, (WebKitWebContext* context, WebKitCacheModel model), \
      (context, model)) \
    X(void, webkit_web_context_set_sandbox_enabled, (WebKitWebContext* context, gboolean enabled), \
      (context, enabled)) \
    X(void, webkit_web_view_evaluate_javascript, \
      (WebKitWebView* view, const char* script, gssize length, const char* world, const char* source, \
       GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data), \
      (view, script, length, world, source, cancellable, callback, data)) \
    X(JSCValue*, webkit_web_view_evaluate_javascript_finish, \
      (WebKitWebView* view, GAsyncResult* result, GError** error), (view, result, error)) \
    X(const gchar*, webkit_web_view_get_title, (WebKitWebView* view), (view)) \
    X(GType, webkit_web_view_get_type, (void), ()) \
    X(void, webkit_web_view_load_uri, (WebKitWebView* view, const gchar* uri), (view, uri)) \
    X(void, webkit_web_view_reload, (WebKitWebView* view), (view)) \
    X(void, webkit_web_view_set_background_color, (WebKitWebView* view, const GdkRGBA* rgba), (view, rgba)) \
    X(void, webkit_web_view_set_zoom_level, (WebKitWebView* view, gdouble level), (view, level)) \
    X(void, webkit_web_view_terminate_web_process, (WebKitWebView* view), (view))
// clang-format on
