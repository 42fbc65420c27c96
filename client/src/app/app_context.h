#pragma once

class AuthProvider;
class CartProvider;
class PocketBaseService;

// The shared state every screen of the application reaches: the one backend service, the session
// and the cart. All three live for the whole run; screens keep a reference.
struct AppContext {
    AppContext(PocketBaseService& service, AuthProvider& auth, CartProvider& cart)
        : service(service), auth(auth), cart(cart) {}

    PocketBaseService& service;
    AuthProvider& auth;
    CartProvider& cart;
};
