#pragma once

#include "providers/till_stock.h"

class AuthProvider;
class CartProvider;
class PocketBaseService;

// The shared state every screen of the application reaches: the one backend service, the session,
// the cart and the till's branch with its stock. All live for the whole run; screens keep a
// reference.
struct AppContext {
    AppContext(PocketBaseService& service, AuthProvider& auth, CartProvider& cart)
        : service(service), auth(auth), cart(cart), till(service, auth) {}

    PocketBaseService& service;
    AuthProvider& auth;
    CartProvider& cart;
    TillStock till;
};
